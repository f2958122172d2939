// The PC's code page (Windows-1252 unless a host system names another): a
// single-byte one as tables built once through iconv, or UTF-8.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace keldor {

class CodePage {
public:
    // UTF-8 in any of its usual spellings, case ignored; else nullopt with
    // error set when iconv does not know the name, it is not a single-byte
    // code page, or it does not keep ASCII as it is: a PC file's blanks,
    // digits, signs and line ends are ASCII bytes.
    static std::optional<CodePage> open(const std::string &name, std::string &error);
    static const CodePage &windows1252();

    const std::string &name() const { return name_; }
    // Widths stay in bytes, so a character may take several of a field's.
    bool isUtf8() const { return utf8_; }
    // Every ASCII character is its own byte in a code page, so ASCII text
    // needs no conversion either way.
    static bool isAscii(std::string_view text)
    {
        unsigned char bits = 0;
        for (const char c : text)
            bits |= static_cast<unsigned char>(c);
        return bits < 0x80;
    }

    // The first of bytes that stands for no character here (in UTF-8: the
    // first byte of a sequence that is not valid), or npos.
    size_t unassignedAt(std::string_view bytes) const;
    // A byte without a character decodes to its own number, so that it can
    // be shown (in UTF-8: U+FFFD); no character encodes to it.
    QString toUnicode(std::string_view pcBytes) const;
    // Replaces out by the text of pcBytes, in out's own room where it has it.
    void toUnicode(std::string_view pcBytes, QString &out) const;
    std::string toUtf8(std::string_view pcBytes) const;
    // Appends the UTF-8 of pcBytes to out.
    void toUtf8(std::string_view pcBytes, std::string &out) const;
    // Appends the PC bytes of utf8 to out. false, with out unchanged, when a
    // character has no code here or utf8 is not valid UTF-8; badChar gets
    // the offending character's position (0-based, in characters).
    bool fromUtf8(std::string_view utf8, std::string &out, size_t *badChar = nullptr) const;
    bool fromUnicode(const QString &text, std::string &out, qsizetype *badChar = nullptr) const;

private:
    size_t asciiRunEnd(std::string_view bytes, size_t from) const;
    // Where bytes stop being valid UTF-8, or npos; chars gets the characters before it.
    size_t invalidUtf8At(std::string_view bytes, size_t &chars) const;
    // Appends the byte of c (when valid); false, with out cut back to start,
    // when it has none here.
    bool appendEncoded(char32_t c, bool valid, std::string &out, size_t start) const;

    std::string name_;
    bool utf8_ = false;  // then the tables below are unused
    std::array<char32_t, 256> decode_{};
    std::array<bool, 256> assigned_{};  // bytes that stand for a character
    bool allAssigned_ = true;
    std::array<char16_t, 256> decodeUtf16_{};  // decode_ as one UTF-16 unit, when bmpOnly_
    bool bmpOnly_ = true;
    std::unordered_map<char32_t, unsigned char> encode_;
};

}  // namespace keldor
