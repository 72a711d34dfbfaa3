// libFuzzer target over the strict JSON check that guards every input file: it never crashes,
// places each problem inside the text, and lets through only what the programs' parser reads
// as well.

#include "strictjson.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto problem = CheckStrictJson(text);
    if (problem) {
        Require(problem->line >= 1 && problem->line <= text.count('\n') + 1);
        Require(problem->column >= 1 && problem->column <= text.size() + 1);
        Require(!problem->what.isEmpty());
        QString error;
        Require(ParseStrictJson(text, &error).isNull() && !error.isEmpty());
        return 0;
    }
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        // Read as the programs read it (Qt's parser alone drops a byte-order mark inside a key,
        // which would make two keys one).
        QString error;
        const QJsonDocument doc = ParseStrictJson(text, &error);
        Require(!doc.isNull() && error.isEmpty());
        // What Qt writes back is strict JSON too.
        Require(!CheckStrictJson(doc.toJson(QJsonDocument::Compact)));
    }
    return 0;
}
