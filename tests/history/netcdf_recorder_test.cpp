// "results.nc" written by the recorder (its per-cell fields compressed on threads and handed to
// HDF5 as finished chunks, its records, populations and spectra written through HDF5) read back
// through the NetCDF library and compared with the values given, on random lattices, batches and
// numbers of populations.
#include "history/netcdf_recorder.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace microcosm {
namespace {

// Reads the whole file as raw bytes, in binary mode so nothing is translated, so that files
// written with different thread counts can be compared byte for byte.
std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test's own copy of everything handed to the recorder, kept per record so the read-back can
// be indexed by record. Each sizes row carries its own column count in `columns`, because the
// population axis grows between write-outs. `means`, despite its comment, is flat: substrate s of
// record t sits at t * width + s.
struct Written {
    std::vector<std::vector<float>> sizes;           // [record][cell * columns]
    std::vector<std::size_t> columns;                // of each record
    std::vector<std::vector<float>> concentrations;  // [record][cell * substrates]
    std::vector<double> means;                       // [record][substrate]
    std::vector<std::vector<double>> totals;         // [record][column]
    std::vector<int> iterations;                     // of each record
    std::vector<PopulationInfo> populations;         // as described
    std::vector<AlleleRow> alleles;                  // the spectra of every write-out
    std::vector<int> alleleIterations;               // the write-out of each allele row
};

// Writes `records` random records in write-outs of random lengths and batches, the population
// axis growing now and then; returns what was written.
Written writeRandomRun(const std::string& path, std::array<std::size_t, 3> shape,
                       std::size_t nonspecific, std::size_t specific, std::size_t declared,
                       std::size_t records, int threads, unsigned seed) {
    // Every random choice comes from this seeded engine, so one seed always yields the same
    // records, batches and spectra. The byte comparison across thread counts depends on this,
    // because the test calls this function with the same seed for 1, 2 and 3 threads.
    std::mt19937 random(seed);
    const std::size_t cells = shape[0] * shape[1] * shape[2];
    const std::size_t width = nonspecific + specific;
    // Substrate names are single-letter placeholders, one per substrate. The population axis
    // starts `declared` wide.
    NetcdfRecorder recorder(path, shape, std::vector<std::string>(nonspecific, "n"),
                            std::vector<std::string>(specific, "s"), {}, declared);
    EXPECT_TRUE(recorder.ok()) << recorder.error();
    Written written;
    // The current width of the population axis. It starts at `declared` and only grows, so the
    // last write-out's value is the file's population dimension.
    std::size_t columns = declared;
    std::uniform_real_distribution<float> value(0.0f, 1e9f);
    std::size_t done = 0;
    std::size_t described = 0;
    while (done < records) {
        // Each write-out covers 1 to 9 records, clipped to what is left: with records 7 and done
        // 5, at most 2.
        const std::size_t writeOut = std::min<std::size_t>(1 + random() % 9, records - done);
        // About one write-out in three adds 1 to 5 populations.
        if (random() % 3 == 0) {
            columns += 1 + random() % 5;
        }
        // Only the new populations are described, as the recorder does: most write-outs
        // describe none.
        std::vector<PopulationInfo> infos;
        // Only the indices from `described` up to `columns` get an info. When the axis did not
        // grow, the loop adds none and setPopulations receives an empty vector at offset
        // `described`.
        for (std::size_t p = described; p < columns; ++p) {
            // One draw fills every field. For example, n = 120 gives kind 0, an empty code (120 %
            // 40 = 0), an empty identity (120 % 5 = 0) and first cell {2, 11, 4}.
            const int n = static_cast<int>(random() % 1000);
            // Texts of any length, an empty one among them.
            infos.push_back(PopulationInfo{"p" + std::to_string(p), n % 3,
                                           std::string(static_cast<std::size_t>(n % 40), 'c'),
                                           n % 5 == 0 ? "" : "id " + std::to_string(n), n,
                                           std::array<int, 3>{n % 7 + 1, n % 11 + 1, n % 13 + 1}});
        }
        // The new populations are described before the write-out's records and fields, starting at
        // the index of the first one not yet described.
        recorder.setPopulations(described, infos);
        written.populations.insert(written.populations.end(), infos.begin(), infos.end());
        described = columns;
        // These buffers are record-major: the total of record k, column p is at k * columns + p,
        // and the mean of substrate s is at k * width + s.
        std::vector<int> iterations(writeOut);
        std::vector<double> totals(writeOut * columns), means(writeOut * width);
        for (double& mean : means) {
            mean = value(random);
        }
        for (double& total : totals) {
            total = value(random);
        }
        written.means.insert(written.means.end(), means.begin(), means.end());
        for (std::size_t k = 0; k < writeOut; ++k) {
            // Iterations are 3 * record + 1, so record 0 is 1 and record 4 is 13. They strictly
            // rise and do not depend on how records are split into write-outs or batches.
            iterations[k] = static_cast<int>(3 * (done + k) + 1);
            written.iterations.push_back(iterations[k]);
            // This slice has only the columns that existed at that record. Later columns must read
            // back as the variable's fill value.
            written.totals.emplace_back(totals.begin() + static_cast<long>(k * columns),
                                        totals.begin() + static_cast<long>((k + 1) * columns));
        }
        // Records go in once per write-out, before any of its fields. The fields then follow in
        // batches that together cover the same records.
        recorder.appendRecords(writeOut, iterations.data(), columns, totals.data(), means.data());
        std::size_t batched = 0;
        while (batched < writeOut) {
            // Fields go to the recorder in batches of 1 to 4 records, so a write-out of 9 records
            // might arrive as 4, 1 and 4.
            const std::size_t batch = std::min<std::size_t>(1 + random() % 4, writeOut - batched);
            std::vector<float> sizes(batch * cells * columns),
                concentrations(batch * cells * width);
            for (float& v : sizes) {
                // About a quarter of the sizes are exactly zero. The read-back must keep them
                // apart from the fill value that marks populations not yet present.
                v = random() % 4 == 0 ? 0.0f : value(random);
            }
            for (float& v : concentrations) {
                v = value(random);
            }
            for (std::size_t k = 0; k < batch; ++k) {
                written.sizes.emplace_back(
                    sizes.begin() + static_cast<long>(k * cells * columns),
                    sizes.begin() + static_cast<long>((k + 1) * cells * columns));
                written.columns.push_back(columns);
                written.concentrations.emplace_back(
                    concentrations.begin() + static_cast<long>(k * cells * width),
                    concentrations.begin() + static_cast<long>((k + 1) * cells * width));
            }
            // This is the only call that receives `threads`, so it is the only place where the
            // thread count could make the files differ.
            recorder.appendFields(batch, sizes.data(), columns, concentrations.data(), threads);
            batched += batch;
        }
        // The spectra of the write-out; some have none.
        std::vector<AlleleRow> alleles(random() % 3 == 0 ? 0 : random() % 40);
        // Population indices stay below `columns`, so each allele row refers to a column that
        // already exists.
        for (AlleleRow& row : alleles) {
            row = AlleleRow{static_cast<int>(random() % columns), static_cast<int>(random() % 4),
                            static_cast<int>(random() % 6), value(random), value(random)};
            // Each allele row is stamped with the last iteration of its write-out, which is what
            // the file is expected to store for it.
            written.alleleIterations.push_back(written.iterations.back());
        }
        // Called even when the write-out has no spectra, with an empty vector.
        recorder.appendSpectra(written.iterations.back(), alleles);
        written.alleles.insert(written.alleles.end(), alleles.begin(), alleles.end());
        // Each write-out ends here, after populations, records, fields and spectra have been
        // passed in that order.
        recorder.endWriteOut();
        done += writeOut;
    }
    // The file is read back only after the recorder has reported a successful close.
    EXPECT_TRUE(recorder.close()) << recorder.error();
    return written;
}

// For each shape, writes the same random run with 1, 2 and 3 threads, requires identical bytes,
// and reads the one-thread file back in full.
TEST(NetcdfRecorder, FieldsReadBackAsWrittenForAnyShapeAndThreadCount) {
    struct Case {
        std::array<std::size_t, 3> shape;
        std::size_t nonspecific, specific, declared, records;
    };
    const std::vector<Case> cases{
        {{1, 1, 1}, 1, 1, 1, 7},    // one cell
        {{4, 3, 2}, 2, 1, 3, 23},   // populations grow within one wide chunk
        {{5, 1, 1}, 0, 2, 9, 11},   // no nonspecific substrate
        {{2, 6, 3}, 3, 0, 2, 17},   // no specific substrate
        {{32, 16, 9}, 2, 2, 9, 4},  // more declared than a chunk of this many cells spans
    };
    // All cases share one scratch folder. `seed` changes once per case, not per thread count.
    testing::ScratchFolder folder;
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.shape[0]) + "x" + std::to_string(c.shape[1]) +
                                 "x" + std::to_string(c.shape[2]);
        std::vector<char> firstBytes;
        for (int threads : {1, 2, 3}) {
            const std::string path =
                (folder.path() / ("f" + std::to_string(threads) + ".nc")).string();
            const Written written = writeRandomRun(path, c.shape, c.nonspecific, c.specific,
                                                   c.declared, c.records, threads, seed);
            // The same records give the same bytes whatever the number of threads.
            if (threads == 1) {
                // Only the one-thread file is read back through NetCDF. The other thread counts
                // are checked against its bytes and then skipped by `continue`.
                firstBytes = bytesOf(path);
            } else {
                EXPECT_TRUE(bytesOf(path) == firstBytes) << what << ", threads " << threads;
                continue;
            }
            int file = -1;
            ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR) << what;
            int dim = -1;
            std::size_t records = 0, populations = 0;
            nc_inq_dimid(file, "time", &dim);
            nc_inq_dimlen(file, dim, &records);
            nc_inq_dimid(file, "population", &dim);
            nc_inq_dimlen(file, dim, &populations);
            ASSERT_EQ(records, c.records) << what;
            // `columns` never shrinks, so the population dimension equals the width of the last
            // write-out.
            ASSERT_EQ(populations, written.columns.back()) << what;
            const std::size_t cells = c.shape[0] * c.shape[1] * c.shape[2];
            int var = -1;
            float fill = 0.0f;
            nc_inq_varid(file, "population_size", &var);
            // The fill value is read from the file rather than assumed. Entries for populations
            // created after a record must equal it.
            nc_inq_var_fill(file, var, nullptr, &fill);
            // The layout is [time][cell][population]. With 24 cells and 10 populations, record 1,
            // cell 2, column 3 is at (24 + 2) * 10 + 3 = 263.
            std::vector<float> sizes(records * cells * populations);
            ASSERT_EQ(nc_get_var_float(file, var, sizes.data()), NC_NOERR) << what;
            for (std::size_t t = 0; t < records; ++t) {
                for (std::size_t cell = 0; cell < cells; ++cell) {
                    for (std::size_t p = 0; p < populations; ++p) {
                        // A population that did not exist yet reads as the fill value.
                        const float expected = p < written.columns[t]
                                                   ? written.sizes[t][cell * written.columns[t] + p]
                                                   : fill;
                        ASSERT_EQ(sizes[(t * cells + cell) * populations + p], expected)
                            << what << ": record " << t << ", cell " << cell << ", column " << p;
                    }
                }
            }
            std::vector<int> iterations(records);
            nc_inq_varid(file, "time", &var);
            ASSERT_EQ(nc_get_var_int(file, var, iterations.data()), NC_NOERR) << what;
            EXPECT_EQ(iterations, written.iterations) << what;
            // Totals have the layout [time][population] as doubles. Columns that did not exist yet
            // at a record read as this variable's own fill value.
            nc_inq_varid(file, "total_population_size", &var);
            double missing = 0.0;
            nc_inq_var_fill(file, var, nullptr, &missing);
            std::vector<double> totals(records * populations);
            ASSERT_EQ(nc_get_var_double(file, var, totals.data()), NC_NOERR) << what;
            for (std::size_t t = 0; t < records; ++t) {
                for (std::size_t p = 0; p < populations; ++p) {
                    const double expected =
                        p < written.totals[t].size() ? written.totals[t][p] : missing;
                    ASSERT_EQ(totals[t * populations + p], expected)
                        << what << ": total of record " << t << ", column " << p;
                }
            }
            // `width` is the stride of the written means and concentrations. Nonspecific
            // substrates come first and specific ones after, which `first` selects.
            const std::size_t width = c.nonspecific + c.specific;
            const struct {
                const char* name;
                const char* mean;
                std::size_t first, count;
            } fields[] = {
                {"nonspecific_concentration", "mean_nonspecific_concentration", 0, c.nonspecific},
                {"specific_concentration", "mean_specific_concentration", c.nonspecific,
                 c.specific}};
            for (const auto& field : fields) {
                // A case with no substrate of one kind reads nothing for that kind.
                if (field.count == 0) {
                    continue;
                }
                nc_inq_varid(file, field.mean, &var);
                std::vector<double> means(records * field.count);
                ASSERT_EQ(nc_get_var_double(file, var, means.data()), NC_NOERR) << what;
                for (std::size_t t = 0; t < records; ++t) {
                    for (std::size_t s = 0; s < field.count; ++s) {
                        // With two nonspecific and one specific substrate, the specific mean of
                        // record t is at t * 3 + 2.
                        ASSERT_EQ(means[t * field.count + s],
                                  written.means[t * width + field.first + s])
                            << what << ": " << field.mean << " record " << t;
                    }
                }
                // The concentrations use the layout [time][cell][substrate], with the written side
                // strided by `width` per cell.
                nc_inq_varid(file, field.name, &var);
                std::vector<float> values(records * cells * field.count);
                ASSERT_EQ(nc_get_var_float(file, var, values.data()), NC_NOERR) << what;
                for (std::size_t t = 0; t < records; ++t) {
                    for (std::size_t cell = 0; cell < cells; ++cell) {
                        for (std::size_t s = 0; s < field.count; ++s) {
                            ASSERT_EQ(values[(t * cells + cell) * field.count + s],
                                      written.concentrations[t][cell * width + field.first + s])
                                << what << ": " << field.name << " record " << t;
                        }
                    }
                }
            }
            // Every population as described, in the order of the population axis.
            const auto readStrings = [&](const char* name) {
                nc_inq_varid(file, name, &var);
                std::vector<char*> texts(populations);
                EXPECT_EQ(nc_get_var_string(file, var, texts.data()), NC_NOERR) << name;
                // The strings are copied into std::string before nc_free_string releases the
                // library's buffers.
                std::vector<std::string> read(texts.begin(), texts.end());
                nc_free_string(populations, texts.data());
                return read;
            };
            const auto readInts = [&](const char* name, std::size_t columnsRead) {
                nc_inq_varid(file, name, &var);
                // `columnsRead` values per population. The first cell has three values, so axis a
                // of population p is at p * 3 + a.
                std::vector<int> read(populations * columnsRead);
                EXPECT_EQ(nc_get_var_int(file, var, read.data()), NC_NOERR) << name;
                return read;
            };
            const std::vector<std::string> names = readStrings("population_name");
            const std::vector<std::string> codes = readStrings("population_code");
            const std::vector<std::string> identities = readStrings("population_identity");
            const std::vector<int> kinds = readInts("population_kind", 1);
            const std::vector<int> firstIterations = readInts("population_first_iteration", 1);
            const std::vector<int> firstCells = readInts("population_first_cell", 3);
            // Each population was described exactly once, in axis order, so the infos gathered
            // across write-outs line up with the population axis.
            ASSERT_EQ(written.populations.size(), populations) << what;
            for (std::size_t p = 0; p < populations; ++p) {
                const PopulationInfo& info = written.populations[p];
                EXPECT_EQ(names[p], info.name) << what << ", population " << p;
                EXPECT_EQ(codes[p], info.code) << what << ", population " << p;
                EXPECT_EQ(identities[p], info.identity) << what << ", population " << p;
                EXPECT_EQ(kinds[p], info.kind) << what << ", population " << p;
                EXPECT_EQ(firstIterations[p], info.firstIteration) << what << ", population " << p;
                for (std::size_t a = 0; a < 3; ++a) {
                    EXPECT_EQ(firstCells[p * 3 + a], info.firstCell[a]) << what << ", " << p;
                }
            }
            // The spectra of every write-out, one after the other.
            std::size_t alleles = 0;
            // The allele rows of all write-outs lie one after another along this dimension.
            // Write-outs without spectra add no rows.
            nc_inq_dimid(file, "allele_record", &dim);
            nc_inq_dimlen(file, dim, &alleles);
            ASSERT_EQ(alleles, written.alleles.size()) << what;
            // With no allele rows at all, the allele variables are not read.
            if (alleles > 0) {
                std::vector<int> alleleInts[4];
                const char* intNames[4] = {"allele_iteration", "allele_population",
                                           "allele_gene_type", "allele_gene_number"};
                for (int i = 0; i < 4; ++i) {
                    alleleInts[i].resize(alleles);
                    nc_inq_varid(file, intNames[i], &var);
                    ASSERT_EQ(nc_get_var_int(file, var, alleleInts[i].data()), NC_NOERR);
                }
                std::vector<float> values(alleles), frequencies(alleles);
                nc_inq_varid(file, "allele_value", &var);
                ASSERT_EQ(nc_get_var_float(file, var, values.data()), NC_NOERR);
                nc_inq_varid(file, "allele_frequency", &var);
                ASSERT_EQ(nc_get_var_float(file, var, frequencies.data()), NC_NOERR);
                for (std::size_t a = 0; a < alleles; ++a) {
                    const AlleleRow& row = written.alleles[a];
                    // The stored iteration must be the last iteration of the write-out that
                    // produced the row.
                    EXPECT_EQ(alleleInts[0][a], written.alleleIterations[a]) << what << " " << a;
                    EXPECT_EQ(alleleInts[1][a], row.population) << what << ", allele " << a;
                    EXPECT_EQ(alleleInts[2][a], row.geneType) << what << ", allele " << a;
                    EXPECT_EQ(alleleInts[3][a], row.geneNumber) << what << ", allele " << a;
                    EXPECT_EQ(values[a], row.value) << what << ", allele " << a;
                    EXPECT_EQ(frequencies[a], row.frequency) << what << ", allele " << a;
                }
            }
            // The file is closed before the next thread count reuses the names for its own file.
            nc_close(file);
        }
        // A new seed gives the next case different records and batches.
        ++seed;
    }
}

}  // namespace
}  // namespace microcosm
