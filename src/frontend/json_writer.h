#pragma once
// Token-level writer of answers. An answer is built in a buffer and written to
// the output stream only when it is complete, so a failure half-way never leaves
// a partial answer on the wire; only an answer whose rest cannot fail may be
// handed on in parts (send_committed_part).

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

class json_writer {
public:
    explicit json_writer(std::ostream& out) : out(out) {}

    void begin_object();
    void end_object();
    void write_separator();
    void write_key(std::string_view name);
    void write_string_field(std::string_view name, std::string_view value);
    void write_null_field(std::string_view name);
    void write_string(std::string_view value);
    void write_int(int64_t value);
    void write_unsigned(uint64_t value);
    /// Separator, key, unsigned value: "i":3.
    void write_unsigned_field(std::string_view name, uint32_t value);
    /// Scientific notation as the output stream is set up; Infinity, -Infinity, NaN.
    void write_double(double value);
    void write_bool(bool value);
    /// Any other raw text (a line feed, say).
    void write_raw(std::string_view text);

    /// Opens an answer: {"res":word,"info": and the caller writes the info
    /// value, then calls end_answer.
    void begin_answer(std::string_view word);
    /// {"res":word,"info":text}, a line feed, then the answer is sent.
    void write_answer(std::string_view word, std::string_view info);
    /// {"res":word,"info":{...}}, a line feed, then the answer is sent;
    /// `members()` writes the info object's members (each after a separator).
    template <typename Members>
    void write_object_answer(std::string_view word, Members&& members)
    {
        begin_answer(word);
        begin_object();
        members();
        end_object();
        end_answer();
    }
    /// Closes the answer object, ends the line and sends the answer.
    void end_answer();
    /// Sends what has been built so far, as it is, and flushes.
    void send();
    /// Drops what has been built but not sent.
    void discard();
    /// Hands what has been built so far to the stream (without a flush) once
    /// it exceeds a chunk, so that a long answer (the names of a model's
    /// millions of cells) is never held whole. Call only past the last point
    /// where the answer can fail.
    void send_committed_part();

    /// "b(" + w with six decimals + ")", the kind of a bar plot.
    static std::string bar_kind_text(double w);

    bool first = true;

private:
    std::ostream& out;
    std::ostringstream buf;
};

/// The format writer the command handlers use; JSON is the only format.
using message_writer = json_writer;
