// The upload's row image check: field descriptions made from SQL type names
// as a host declares them, then any item, in Windows-1252 and in UTF-8. An
// item is refused with a reason, or every value it gives fits its field's
// record image again.
//
// Input: one declared type a line ("CHAR(3)", "DECIMAL(5,2)", "DATE" ...),
// an empty line, then the item's bytes.
#include "fuzzcheck.h"
#include "recordimage.h"
#include "sqlite/sqlitetypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace keldor;

namespace {

constexpr size_t kMaxFields = 16;

void checkRow(std::string_view row, const std::vector<FieldDescription> &fields, const CodePage &codePage);

const CodePage &utf8()
{
    static const CodePage page = [] {
        std::string error;
        const std::optional<CodePage> opened = CodePage::open("UTF-8", error);
        FUZZ_CHECK(opened.has_value());
        return *opened;
    }();
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find("\n\n");
    if (split == std::string_view::npos)
        return 0;
    std::vector<FieldDescription> fields;
    std::string_view types = input.substr(0, split + 1);
    while (!types.empty() && fields.size() < kMaxFields) {
        const size_t end = types.find('\n');
        fields.push_back(
            describeSqlType("F" + std::to_string(fields.size() + 1), std::string(types.substr(0, end))));
        types.remove_prefix(end + 1);
    }
    const std::string_view row = input.substr(split + 2);
    checkRow(row, fields, CodePage::windows1252());
    checkRow(row, fields, utf8());
    return 0;
}

namespace {

void checkRow(std::string_view row, const std::vector<FieldDescription> &fields, const CodePage &codePage)
{
    std::vector<ParameterValue> values;
    std::string why, place;
    if (!parseRowImage(row, fields, &codePage, values, why, place)) {
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(values.empty());
        return;
    }
    FUZZ_CHECK(values.size() == fields.size());
    size_t at = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDescription &field = fields[i];
        const ParameterValue &value = values[i];
        const std::string_view text = row.substr(at, size_t(parameterWidth(field)));
        at += text.size();
        if (value.null) {
            FUZZ_CHECK(field.type != kCharType);
            continue;
        }
        std::string image;
        std::string fault;
        switch (field.type) {
        case kCharType:
            FUZZ_CHECK(appendCharImage(image, value.text, field, &codePage, fault));
            // CHAR keeps every byte; VARCHAR loses only its trailing blanks.
            FUZZ_CHECK(image == text);
            break;
        case kDateTimeType:
            FUZZ_CHECK(appendDateTimeImage(image, value.text, field, fault));
            break;
        case kPackedType:
            FUZZ_CHECK(appendPackedImage(image, value.text, field, fault));
            break;
        default:
            FUZZ_CHECK(false);
        }
    }
    FUZZ_CHECK(at == row.size());
}

}  // namespace
