/*
 * Checks that a file is a well-formed ELF shared object before it reaches the dynamic loader, and
 * wraps dlopen and dlsym. checkLibraryFile reads the identification bytes and rejects a foreign
 * byte order, then picks the 32- or 64-bit header types for checkTables. checkTables bounds the
 * program header table, any section header table and each loadable segment against the file size.
 * loadDynamicLibrary runs that check before dlopen, so every failure comes back as a reason in the
 * same string.
 */
#include "metabolism/dynamic_library.h"

#include <dlfcn.h>
#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace microcosm {

namespace {

// Whether [offset, offset + count * entry) lies within a file of `size` bytes, without overflow.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entry, std::uint64_t size) {
    if (offset > size) {
        return false;
    }
    // Dividing the remaining bytes by the entry size avoids computing count * entry, which could
    // wrap. For offset 100, count 3, entry 56 and size 200, 100 / 56 is 1, so 3 entries do not
    // fit; with entry 0 any count fits once the offset lies within the file.
    if (entry != 0 && count > (size - offset) / entry) {
        return false;
    }
    return true;
}

template <class Header, class ProgramHeader, class SectionHeader>
std::string checkTables(std::ifstream& in, std::uint64_t size) {
    Header header{};
    in.seekg(0);
    // The header is read straight into the native struct, which only makes sense because the
    // caller has already matched the byte order and class.
    if (size < sizeof(Header) || !in.read(reinterpret_cast<char*>(&header), sizeof(Header))) {
        return "the file ends inside the ELF header";
    }
    if (header.e_type != ET_DYN) {
        return "it is not a shared library";
    }
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader)) {
        return "its program header table is missing or malformed";
    }
    std::ostringstream problem;
    if (!fits(header.e_phoff, header.e_phnum, header.e_phentsize, size)) {
        problem << "its program header table ends beyond the file's " << size << " bytes";
        return problem.str();
    }
    // A file with no section headers passes this test; when they are present, their entry size
    // must match the native struct.
    if (header.e_shnum != 0 && (header.e_shentsize != sizeof(SectionHeader) ||
                                !fits(header.e_shoff, header.e_shnum, header.e_shentsize, size))) {
        problem << "its section header table ends beyond the file's " << size << " bytes";
        return problem.str();
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ProgramHeader)))) {
        return "its program header table cannot be read";
    }
    for (const ProgramHeader& segment : segments) {
        // Each loadable segment is checked as one entry of p_filesz bytes at p_offset, so the same
        // overflow-free bound applies.
        if (segment.p_type == PT_LOAD && !fits(segment.p_offset, 1, segment.p_filesz, size)) {
            problem << "a loadable segment ends beyond the file's " << size << " bytes";
            return problem.str();
        }
    }
    return {};
}

}  // namespace

std::string checkLibraryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "the file cannot be opened";
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the position cannot be found, hence the negative test.
    const std::streamoff end = in.tellg();
    if (end < 0) {
        return "the file cannot be read";
    }
    const auto size = static_cast<std::uint64_t>(end);
    unsigned char ident[EI_NIDENT] = {};
    in.seekg(0);
    if (size < EI_NIDENT || !in.read(reinterpret_cast<char*>(ident), EI_NIDENT) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return "it is not an ELF file";
    }
    if (ident[EI_DATA] !=
        (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
        return "it is an ELF file of the other byte order";
    }
    switch (ident[EI_CLASS]) {
        case ELFCLASS64:
            return checkTables<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(in, size);
        case ELFCLASS32:
            return checkTables<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(in, size);
        default:
            return "it is an ELF file of an unknown class";
    }
}

void* loadDynamicLibrary(const std::string& path, std::string& error) {
    error = checkLibraryFile(path);
    if (!error.empty()) {
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load time, so unresolved references fail here rather than
    // at the first call; RTLD_LOCAL keeps this library's symbols from resolving references in
    // libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
    }
    return handle;
}

void* findExport(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace microcosm
