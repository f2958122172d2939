// The PC code page as tables built once through iconv, so that the
// conversions that run per value on millions of rows are table look-ups;
// UTF-8 is checked and kept as it is.
#include "codepage.h"

#include <QtGlobal>

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace keldor {

namespace {

// Owns one iconv descriptor for one direction of conversion. CodePage::open uses a pair of them to
// fill the tables and drops them when it returns, so the later conversions of values never reach
// iconv.
class Iconv {
public:
    Iconv(const std::string &to, const std::string &from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(handle_);
    }
    // A copy would hold the same descriptor, and the second destructor would close it again.
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    // iconv_open reports failure as -1, not as null. The descriptor may be used or closed only
    // when this holds.
    bool valid() const { return handle_ != iconv_t(-1); }

    // Converts one whole input from the initial state, pending output
    // included; nullopt when iconv refuses it.
    std::optional<std::string> convert(std::string_view input)
    {
        // A refused input can leave the descriptor in the middle of a sequence or in a shifted
        // state, which would spoil the next byte tried.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char *in = const_cast<char *>(input.data());
        size_t inLeft = input.size();
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        // The input is one byte or one UTF-32 character, so 64 bytes of output are ample. Input
        // left over counts as refused too.
        if (iconv(handle_, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0)
            return std::nullopt;
        // A call without input writes out what iconv still holds back, such as the return from a
        // shifted state. Those bytes make the result longer, so open sees that the code page is
        // not a single-byte one.
        if (iconv(handle_, nullptr, nullptr, &out, &outLeft) == size_t(-1))
            return std::nullopt;
        return std::string(buffer, out);
    }

private:
    iconv_t handle_;
};

// The four bytes of c, lowest first, as the encoder's UTF-32LE expects on any host: U+20AC becomes
// AC 20 00 00.
std::string utf32(char32_t c)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((c >> (8 * i)) & 0xFF);
    return bytes;
}

std::string hexByte(unsigned b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The lead byte's top bits tell the length, and each further byte carries six bits: U+20AC is
// written as E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One character at utf8[i] (not ASCII); advances i. false on anything that
// is not the shortest form of a scalar value.
bool decodeUtf8(std::string_view utf8, size_t &i, char32_t &c)
{
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length;
    char32_t least;
    // 80 to BF only continue a sequence, C0 and C1 could only start an overlong form, and F5
    // upwards would lie beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return false;
    }
    // The caller passes i below the size, so the subtraction cannot wrap. A sequence cut off by
    // the end of the text is invalid.
    if (utf8.size() - i < length)
        return false;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out everything: E0 80 80 gives 0, below the least 0x800,
    // and F4 90 80 80 gives 0x110000.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    // Only a success moves i. After a failure c may hold part of a value and must not be used.
    i += length;
    return true;
}

// UTF-8, UTF8, utf_8 and the like.
bool namesUtf8(const std::string &name)
{
    std::string letters;
    // toupper is undefined for negative values other than EOF, hence the cast of a char that may
    // be signed.
    for (const char c : name) {
        if (c != '-' && c != '_')
            letters += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return letters == "UTF8";
}

}  // namespace

std::optional<CodePage> CodePage::open(const std::string &name, std::string &error)
{
    // Settled before iconv is asked, since UTF-8 would fail the single-byte checks below. Every
    // accepted spelling ends up with the one name UTF-8.
    if (namesUtf8(name)) {
        CodePage page;
        page.name_ = "UTF-8";
        page.utf8_ = true;
        return page;
    }
    // "//TRANSLIT" and the like would make iconv change characters.
    Iconv decoder("UTF-32LE", name);
    Iconv encoder(name, "UTF-32LE");
    // An empty name has to be refused here, because iconv takes it for the character set of the
    // locale.
    if (name.empty() || name.find('/') != std::string::npos || !decoder.valid() || !encoder.valid()) {
        error = "code page \"" + name + "\" is unknown";
        return std::nullopt;
    }
    const std::string notSingleByte = "code page \"" + name + "\" is not a single-byte code page";

    CodePage page;
    page.name_ = name;
    int foreignAscii = -1;  // the first ASCII byte that is not its own character
    // Each byte is decoded and its character encoded back. Only a page where both directions agree
    // for all 256 values gets its tables.
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = char(b);
        const std::optional<std::string> decoded = decoder.convert(std::string_view(&byte, 1));
        // A byte without a character keeps its own number for showing it.
        char32_t c = b;
        if (decoded) {
            // One character is four bytes of UTF-32. A byte that yields several characters, or
            // none, has no place in a table of one entry per byte.
            if (decoded->size() != 4) {
                error = notSingleByte + ": byte " + hexByte(b) + " does not decode to exactly one character";
                return std::nullopt;
            }
            // Without the inner casts a byte such as AC could be sign-extended and fill the upper
            // bits of c.
            c = char32_t(static_cast<unsigned char>((*decoded)[0]))
                | char32_t(static_cast<unsigned char>((*decoded)[1])) << 8
                | char32_t(static_cast<unsigned char>((*decoded)[2])) << 16
                | char32_t(static_cast<unsigned char>((*decoded)[3])) << 24;
        }
        // A multi-byte code page encodes a character to more than one byte. A
        // byte without a character may stand for one that another byte has.
        const std::optional<std::string> encoded = encoder.convert(utf32(c));
        // An empty result is unequal to any string, so a decoded byte that cannot be encoded back
        // is refused as well. In Windows-1252, 80 decodes to U+20AC, which must give 80 again.
        if (decoded ? encoded != std::string(1, byte) : encoded && encoded->size() != 1) {
            error = notSingleByte;
            return std::nullopt;
        }
        if (decoded && !page.encode_.emplace(c, static_cast<unsigned char>(b)).second) {
            error = notSingleByte + ": two bytes decode to the same character";
            return std::nullopt;
        }
        page.decode_[b] = c;
        // This cuts off a character above U+FFFF, but bmpOnly_ is then false and toUnicode reads
        // decode_ instead.
        page.decodeUtf16_[b] = char16_t(c);
        page.bmpOnly_ = page.bmpOnly_ && c < 0x10000;
        page.assigned_[b] = decoded.has_value();
        page.allAssigned_ = page.allAssigned_ && decoded;
        // Only noted here, so that the remaining bytes are still tested and a multi-byte code page
        // is reported as that first.
        if (b < 0x80 && (!decoded || c != b) && foreignAscii < 0)
            foreignAscii = int(b);
    }
    if (foreignAscii >= 0) {
        error = "code page \"" + name + "\" does not keep ASCII as it is (byte "
                + hexByte(unsigned(foreignAscii))
                + "), which the blanks, digits and line ends of a PC file need";
        return std::nullopt;
    }
    return page;
}

const CodePage &CodePage::windows1252()
{
    // Built on the first call, once even when several threads call, and kept until the program
    // ends, so callers may hold the reference.
    static const CodePage page = [] {
        std::string error;
        std::optional<CodePage> opened = open("WINDOWS-1252", error);
        if (!opened)
            qFatal("iconv cannot convert Windows-1252: %s", error.c_str());
        return std::move(*opened);
    }();
    return page;
}

QString CodePage::toUnicode(std::string_view pcBytes) const
{
    QString text;
    toUnicode(pcBytes, text);
    return text;
}

size_t CodePage::asciiRunEnd(std::string_view bytes, size_t from) const
{
    // from may equal the size but not exceed it, or the subtraction below would wrap.
    size_t i = from;
    // Eight bytes at a time while none has its top bit set.
    for (; bytes.size() - i >= 8; i += 8) {
        // memcpy reads the word from any address, aligned or not. The mask tests the top bit of
        // each byte, so byte order does not matter.
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080u)
            break;
    }
    // Finds the exact byte within the word that stopped the loop above, or runs through the last
    // bytes, fewer than eight.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

size_t CodePage::invalidUtf8At(std::string_view bytes, size_t &chars) const
{
    // ASCII runs count one character per byte, longer sequences one each. For 61 62 E2 82 AC FF
    // the result is 5 with chars at 3.
    chars = 0;
    size_t i = 0;
    for (;;) {
        const size_t runStart = i;
        i = asciiRunEnd(bytes, i);
        chars += i - runStart;
        if (i == bytes.size())
            return std::string_view::npos;
        const size_t at = i;
        char32_t c;
        if (!decodeUtf8(bytes, i, c))
            return at;
        ++chars;
    }
}

size_t CodePage::unassignedAt(std::string_view bytes) const
{
    if (utf8_) {
        size_t chars = 0;
        return invalidUtf8At(bytes, chars);
    }
    if (allAssigned_)
        return std::string_view::npos;
    // ASCII can be skipped, because open accepts no page in which an ASCII byte lacks its
    // character.
    for (size_t i = asciiRunEnd(bytes, 0); i < bytes.size(); i = asciiRunEnd(bytes, i + 1)) {
        if (!assigned_[static_cast<unsigned char>(bytes[i])])
            return i;
    }
    return std::string_view::npos;
}

void CodePage::toUnicode(std::string_view pcBytes, QString &out) const
{
    if (utf8_) {
        out = QString::fromUtf8(pcBytes.data(), qsizetype(pcBytes.size()));
        return;
    }
    // One byte, one UTF-16 unit: a table look-up straight into the text,
    // with no branch on the bytes.
    if (bmpOnly_) {
        out.resize(qsizetype(pcBytes.size()));
        auto *units = reinterpret_cast<char16_t *>(out.data());
        for (size_t i = 0; i < pcBytes.size(); ++i)
            units[i] = decodeUtf16_[static_cast<unsigned char>(pcBytes[i])];
        return;
    }
    // A character above U+FFFF takes two UTF-16 units, so the length is not known beforehand.
    // Unlike clear(), resize(0) keeps the room out already has.
    out.resize(0);
    for (const char byte : pcBytes)
        out.append(QChar::fromUcs4(decode_[static_cast<unsigned char>(byte)]));
}

std::string CodePage::toUtf8(std::string_view pcBytes) const
{
    std::string utf8;
    toUtf8(pcBytes, utf8);
    return utf8;
}

void CodePage::toUtf8(std::string_view pcBytes, std::string &out) const
{
    if (utf8_) {
        out.append(pcBytes);
        return;
    }
    // A lower bound only: a byte from 80 upwards can take two or more bytes in UTF-8.
    out.reserve(out.size() + pcBytes.size());
    size_t i = 0;
    while (i < pcBytes.size()) {
        const size_t runStart = i;
        i = asciiRunEnd(pcBytes, i);
        out.append(pcBytes.data() + runStart, i - runStart);
        if (i < pcBytes.size())
            appendUtf8(out, decode_[static_cast<unsigned char>(pcBytes[i++])]);
    }
}

// Cutting back to start also drops what the caller appended earlier in the same call, which is how
// a failed conversion leaves out unchanged.
bool CodePage::appendEncoded(char32_t c, bool valid, std::string &out, size_t start) const
{
    const auto code = valid ? encode_.find(c) : encode_.end();
    if (code == encode_.end()) {
        out.resize(start);
        return false;
    }
    out += char(code->second);
    return true;
}

bool CodePage::fromUtf8(std::string_view utf8, std::string &out, size_t *badChar) const
{
    if (utf8_) {
        size_t chars = 0;
        // The whole text is checked before anything is appended, so there is nothing to take back
        // on failure.
        if (invalidUtf8At(utf8, chars) != std::string_view::npos) {
            if (badChar)
                *badChar = chars;
            return false;
        }
        out.append(utf8);
        return true;
    }
    const size_t start = out.size();
    out.reserve(start + utf8.size());
    size_t i = 0;
    size_t chars = 0;
    while (i < utf8.size()) {
        const size_t runStart = i;
        i = asciiRunEnd(utf8, i);
        out.append(utf8.data() + runStart, i - runStart);
        chars += i - runStart;
        if (i == utf8.size())
            break;

        char32_t c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
            ++i;
        const bool valid = c < 0x80 || decodeUtf8(utf8, i, c);
        // For a, é and a Chinese character in Windows-1252, badChar becomes 2, although the third
        // character starts at byte 3.
        if (!appendEncoded(c, valid, out, start)) {
            if (badChar)
                *badChar = chars;
            return false;
        }
        ++chars;
    }
    return true;
}

// Here badChar is an index in UTF-16 units, so a character above U+FFFF before it counts as two.
bool CodePage::fromUnicode(const QString &text, std::string &out, qsizetype *badChar) const
{
    const QChar *units = text.constData();
    const qsizetype size = text.size();
    if (utf8_) {
        // Only a lone surrogate is no character.
        for (qsizetype i = 0; i < size; ++i) {
            if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
                ++i;
            } else if (units[i].isSurrogate()) {
                if (badChar)
                    *badChar = i;
                return false;
            }
        }
        // toUtf8 would silently put a substitute for a lone surrogate, so the loop above has to
        // come first.
        const QByteArray utf8 = text.toUtf8();
        out.append(utf8.constData(), size_t(utf8.size()));
        return true;
    }
    const size_t start = out.size();
    out.reserve(start + size_t(text.size()));
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit < 0x80) {
            out += char(unit);
            continue;
        }
        char32_t c = unit;
        bool valid = !QChar::isSurrogate(unit);
        // A surrogate pair is joined before the look-up: D83D DE00 becomes U+1F600. A surrogate
        // without its partner stays invalid.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, units[i + 1].unicode());
            valid = true;
        }
        if (!appendEncoded(c, valid, out, start)) {
            if (badChar)
                *badChar = i;
            return false;
        }
        // Steps over the low half of the pair; the loop itself steps over the high one.
        if (c >= 0x10000)
            ++i;
    }
    return true;
}

}  // namespace keldor
