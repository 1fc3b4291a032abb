// Where the model's messages go. The model never writes to a stream of the process: it is
// handed a sink, and the driver decides whether that is "log.txt", the terminal or a test's
// buffer.
#ifndef MICROCOSM_CORE_DIAGNOSTICS_H
#define MICROCOSM_CORE_DIAGNOSTICS_H

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace microcosm {

class Diagnostics {
  public:
    virtual ~Diagnostics() = default;
    // One finished piece of text, exactly as it is to appear, line ends included.
    virtual void write(std::string_view text) = 0;
};

// Writes every piece to a stream as it comes, flushing it so that nothing is lost when the
// run ends abruptly.
class StreamDiagnostics final : public Diagnostics {
  public:
    explicit StreamDiagnostics(std::ostream& out) : out_(&out) {}
    void write(std::string_view text) override {
        out_->write(text.data(), static_cast<std::streamsize>(text.size()));
        out_->flush();
    }

  private:
    std::ostream* out_;
};

// Keeps everything written, for tests and for messages that are shown later.
class CapturedDiagnostics final : public Diagnostics {
  public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

// Drops everything.
class SilentDiagnostics final : public Diagnostics {
  public:
    void write(std::string_view) override {}
};

// Passes each warning ("Warning!" first) on the first time it comes and only counts the later
// identical ones, so that
// a warning raised in every cell at every step is told once; finish() then tells, once per run,
// how often each of them came again. What it keeps belongs to the one run it wraps.
class RepeatFilter final : public Diagnostics {
  public:
    explicit RepeatFilter(Diagnostics& out) : out_(out) {}
    void write(std::string_view text) override {
        // Only warnings: the run's records (events, progress) are told each time they happen.
        if (text.substr(0, kWarning.size()) != kWarning) {
            out_.write(text);
            return;
        }
        const auto [entry, first] = repeats_.try_emplace(std::string(text), 0);
        if (first) {
            order_.push_back(&entry->first);
            out_.write(text);
        } else {
            ++entry->second;
        }
    }
    // Writes one line for each text that came more than once, in the order they first came,
    // and forgets them.
    void finish() {
        for (const std::string* text : order_) {
            const std::size_t count = repeats_.at(*text);
            if (count == 0) {
                continue;
            }
            std::string_view message = *text;
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
                message.remove_suffix(1);
            }
            std::ostringstream line;
            line << "(the message \"" << message << "\" was repeated " << count << " more time"
                 << (count == 1 ? "" : "s") << ")\n";
            out_.write(line.str());
        }
        repeats_.clear();
        order_.clear();
    }

    // Every warning seen with its repeats, in the order they first came: what a checkpoint keeps
    // so that the run it goes on with counts on.
    std::vector<std::pair<std::string, std::size_t>> seen() const {
        std::vector<std::pair<std::string, std::size_t>> list;
        for (const std::string* text : order_) {
            list.emplace_back(*text, repeats_.at(*text));
        }
        return list;
    }
    void restoreSeen(const std::vector<std::pair<std::string, std::size_t>>& list) {
        repeats_.clear();
        order_.clear();
        for (const auto& [text, count] : list) {
            const auto [entry, first] = repeats_.try_emplace(text, count);
            if (first) {
                order_.push_back(&entry->first);
            }
        }
    }

  private:
    static constexpr std::string_view kWarning = "Warning!";
    Diagnostics& out_;
    std::map<std::string, std::size_t, std::less<>> repeats_;
    std::vector<const std::string*> order_;
};

// One message, formatted like any output stream and handed to the sink as a whole when the
// statement ends:  report(diagnostics) << "No such gene: " << number << std::endl;
class Report {
  public:
    explicit Report(Diagnostics& sink) : sink_(sink) {}
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report() {
        const std::string text = buffer_.str();
        if (!text.empty()) {
            sink_.write(text);
        }
    }

    template <typename Value>
    Report& operator<<(const Value& value) {
        buffer_ << value;
        return *this;
    }
    Report& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        manipulator(buffer_);
        return *this;
    }
    std::ostream& stream() { return buffer_; }

  private:
    Diagnostics& sink_;
    std::ostringstream buffer_;
};

inline Report report(Diagnostics& sink) {
    return Report(sink);
}

}  // namespace microcosm

#endif
