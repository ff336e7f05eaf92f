/*
 * Turns JSON text into a tree of values by recursive descent, which a test then walks by key or
 * index. The reader keeps a reference to the text and a position that only moves forward, and its
 * methods share both. Value picks a branch from the next character and calls itself for what
 * arrays and objects hold. A failure at any depth ends the parse with an exception, so the caller
 * gets a whole tree or none.
 */
#pragma once
// A small JSON reader for checking corvane-join's reports in tests: strict enough that a
// report it accepts is valid JSON (no trailing commas, escapes as JSON has them).
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::toolstest {

// kind says which of the other members counts; the rest keep their defaults. A default-built Json
// is therefore a null.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's value, \uXXXX written as UTF-8
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool IsNull() const { return kind == Kind::Null; }
    // Throws for a missing key instead of adding one, as std::map's own operator[] would, so a
    // chain of lookups stops at its first wrong step.
    const Json& operator[](const std::string& key) const {
        const auto it = fields.find(key);
        if (kind != Kind::Object || it == fields.end())
            throw std::runtime_error("no field \"" + key + "\"");
        return it->second;
    }
    const Json& operator[](std::size_t i) const {
        if (kind != Kind::Array || i >= items.size()) throw std::runtime_error("no item");
        return items[i];
    }
};

class JsonReader {
  public:
    // Throws std::runtime_error on anything that is not one JSON value.
    static Json Parse(const std::string& text) {
        JsonReader r(text);
        Json value = r.Value();
        r.Blanks();
        if (r.pos_ != text.size()) r.Fail("text after the value");
        return value;
    }

  private:
    explicit JsonReader(const std::string& text) : s_(text) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(pos_));
    }
    void Blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            ++pos_;
    }
    // Moves past word only on a full match. On a mismatch pos_ stays, so callers can try one word
    // after another, even at the end of the text.
    bool Take(const std::string& word) {
        if (s_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    char Next() {
        if (pos_ >= s_.size()) Fail("unexpected end");
        return s_[pos_++];
    }
    Json Value() {
        Blanks();
        Json v;
        if (Take("null")) return v;
        if (Take("true") || Take("false")) {
            v.kind = Json::Kind::Bool;
            // Both words end in e, so the letter before it decides: u in "true", s in "false".
            v.boolean = s_[pos_ - 1] == 'e' && s_[pos_ - 2] == 'u';
            return v;
        }
        if (pos_ >= s_.size()) Fail("no value");
        const char c = s_[pos_];
        if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = String();
        } else if (c == '[') {
            v.kind = Json::Kind::Array;
            ++pos_;
            Blanks();
            // The loop below wants a value first, so an empty array has to end here. For the same
            // reason "[1,]" is refused: after the comma Value meets the bracket and fails.
            if (Take("]")) return v;
            do {
                v.items.push_back(Value());
                Blanks();
            } while (Take(","));
            if (!Take("]")) Fail("expected ]");
        } else if (c == '{') {
            v.kind = Json::Kind::Object;
            ++pos_;
            Blanks();
            if (Take("}")) return v;
            do {
                Blanks();
                if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a key");
                const std::string key = String();
                Blanks();
                if (!Take(":")) Fail("expected :");
                // A repeated key overwrites the earlier value, so the last one wins.
                v.fields[key] = Value();
                Blanks();
            } while (Take(","));
            if (!Take("}")) Fail("expected }");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t used = 0;
            v.kind = Json::Kind::Number;
            // stod reports how many characters it used, and pos_ moves by just that: for "-12.5,"
            // used is 5 and the comma is left for the caller.
            v.number = std::stod(s_.substr(pos_, 40), &used);
            pos_ += used;
        } else {
            Fail("unexpected character");
        }
        return v;
    }
    std::string String() {
        ++pos_;  // the opening quote
        std::string out;
        for (;;) {
            const char c = Next();
            if (c == '"') return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = Next();
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) Fail("short \\u");
                    const unsigned code =
                        static_cast<unsigned>(std::stoul(s_.substr(pos_, 4), nullptr, 16));
                    pos_ += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default:
                    Fail("unknown escape");
            }
        }
    }

    const std::string& s_;
    std::size_t pos_ = 0;
};

}  // namespace corvane::toolstest
