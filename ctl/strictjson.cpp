#include "strictjson.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kMaxDepth = 64;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// UTF-8 as written: QString::fromUtf8 would drop a U+FEFF at the start, and a key that begins
// with one is another key.
QString Utf8AsWritten(const QByteArray &raw)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(raw);
}

// One code point as written (QString::fromUcs4 drops a lone U+FEFF).
QString CodePoint(char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(cp)));
}

class Checker
{
public:
    explicit Checker(const QByteArray &text) : m_s(text) {}

    std::optional<JsonProblem> run()
    {
        if (m_s.startsWith(kUtf8Bom))
            return problem(QCoreApplication::translate(
                "ht08ctl", "文件以字节顺序标记 (BOM) 开头，JSON 不允许"));
        if (auto p = space())
            return p;
        if (atEnd())
            return problem(QCoreApplication::translate("ht08ctl", "文件中没有 JSON 值"));
        if (auto p = value(0))
            return p;
        if (auto p = space())
            return p;
        if (!atEnd())
            return problem(QCoreApplication::translate("ht08ctl", "JSON 值之后还有多余的内容"));
        return std::nullopt;
    }

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }

    JsonProblem problem(const QString &what) const { return problemAt(m_pos, what); }
    JsonProblem problemAt(qsizetype at, const QString &what) const
    {
        JsonProblem p;
        p.what = what;
        p.line = 1;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < at && i < m_s.size(); ++i)
            if (m_s[i] == '\n') {
                ++p.line;
                lineStart = i + 1;
            }
        // Characters, not bytes: UTF-8 continuation bytes do not count.
        p.column = 1;
        for (qsizetype i = lineStart; i < at && i < m_s.size(); ++i)
            if ((uchar(m_s[i]) & 0xC0) != 0x80)
                ++p.column;
        return p;
    }

    JsonProblem unexpected() const
    {
        if (atEnd())
            return problem(QCoreApplication::translate("ht08ctl", "JSON 在此处意外结束"));
        const uchar c = uchar(peek());
        if (c < 0x20)
            return problem(QCoreApplication::translate("ht08ctl", "不允许的控制字符 U+%1")
                               .arg(c, 4, 16, QChar(u'0'))
                               .toUpper());
        return problem(QCoreApplication::translate("ht08ctl", "此处不应出现 “%1”")
                           .arg(QString::fromUtf8(m_s.mid(m_pos, 1))));
    }

    std::optional<JsonProblem> space()
    {
        while (!atEnd()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
        return std::nullopt;
    }

    std::optional<JsonProblem> value(int depth)
    {
        if (depth > kMaxDepth)
            return problem(QCoreApplication::translate("ht08ctl", "嵌套超过 %1 层").arg(kMaxDepth));
        switch (peek()) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            QString ignored;
            return string(&ignored);
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    std::optional<JsonProblem> literal(const char *word)
    {
        const QByteArray w(word);
        if (m_s.mid(m_pos, w.size()) != w)
            return unexpected();
        m_pos += w.size();
        return std::nullopt;
    }

    std::optional<JsonProblem> object(int depth)
    {
        ++m_pos; // {
        QSet<QString> keys;
        space();
        if (peek() == '}') {
            ++m_pos;
            return std::nullopt;
        }
        for (;;) {
            space();
            if (peek() != '"')
                return atEnd() || uchar(peek()) < 0x20
                           ? unexpected()
                           : problem(QCoreApplication::translate("ht08ctl",
                                                                 "此处应为用双引号括起的键"));
            const qsizetype keyAt = m_pos;
            QString key;
            if (auto p = string(&key))
                return p;
            if (keys.contains(key))
                return problemAt(keyAt,
                                 QCoreApplication::translate("ht08ctl", "键 “%1” 重复").arg(key));
            keys.insert(key);
            space();
            if (peek() != ':')
                return atEnd() ? unexpected()
                               : problem(QCoreApplication::translate("ht08ctl", "键后应为 “:”"));
            ++m_pos;
            space();
            if (auto p = value(depth + 1))
                return p;
            space();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return std::nullopt;
            }
            return atEnd() ? unexpected()
                           : problem(QCoreApplication::translate("ht08ctl", "此处应为 “,” 或 “}”"));
        }
    }

    std::optional<JsonProblem> array(int depth)
    {
        ++m_pos; // [
        space();
        if (peek() == ']') {
            ++m_pos;
            return std::nullopt;
        }
        for (;;) {
            space();
            if (auto p = value(depth + 1))
                return p;
            space();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return std::nullopt;
            }
            return atEnd() ? unexpected()
                           : problem(QCoreApplication::translate("ht08ctl", "此处应为 “,” 或 “]”"));
        }
    }

    std::optional<int> hex4()
    {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
            ++m_pos;
        }
        return v;
    }

    // A UTF-8 sequence starting at the current byte; its length, or 0 when it is not valid.
    int utf8Length() const
    {
        const uchar c = uchar(peek());
        int len = 0;
        char32_t min = 0, cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return 0;
        }
        if (m_pos + len > m_s.size())
            return 0;
        for (int i = 1; i < len; ++i) {
            const uchar b = uchar(m_s[m_pos + i]);
            if ((b & 0xC0) != 0x80)
                return 0;
            cp = cp << 6 | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        return len;
    }

    std::optional<JsonProblem> string(QString *decoded)
    {
        ++m_pos; // "
        QByteArray raw;
        for (;;) {
            if (atEnd())
                return problem(QCoreApplication::translate("ht08ctl", "字符串没有结束引号"));
            const uchar c = uchar(peek());
            if (c == '"') {
                ++m_pos;
                *decoded += Utf8AsWritten(raw);
                return std::nullopt;
            }
            if (c < 0x20)
                return problem(QCoreApplication::translate(
                                   "ht08ctl", "字符串中不允许的控制字符 U+%1，应写作转义形式")
                                   .arg(QString::number(c, 16).rightJustified(4, u'0').toUpper()));
            if (c == '\\') {
                const qsizetype at = m_pos;
                ++m_pos;
                const char e = peek();
                ++m_pos;
                static const char kSimple[] = "\"\\/bfnrt";
                static const char kMeant[] = "\"\\/\b\f\n\r\t";
                if (const char *hit = e ? std::strchr(kSimple, e) : nullptr) {
                    raw += kMeant[hit - kSimple];
                    continue;
                }
                if (e != 'u')
                    return problemAt(at, QCoreApplication::translate("ht08ctl", "无效的转义序列"));
                auto u = hex4();
                if (!u)
                    return problemAt(at, QCoreApplication::translate("ht08ctl", "无效的 \\u 转义"));
                char32_t cp = char32_t(*u);
                if (cp >= 0xD800 && cp <= 0xDBFF && m_s.mid(m_pos, 2) == "\\u") {
                    const qsizetype save = m_pos;
                    m_pos += 2;
                    const auto low = hex4();
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + char32_t(*low - 0xDC00);
                    else
                        m_pos = save;
                }
                *decoded += Utf8AsWritten(raw);
                raw.clear();
                *decoded += CodePoint(cp);
                continue;
            }
            if (c < 0x80) {
                raw += char(c);
                ++m_pos;
                continue;
            }
            const int len = utf8Length();
            if (len == 0)
                return problem(QCoreApplication::translate("ht08ctl", "不是有效的 UTF-8 编码"));
            raw += m_s.mid(m_pos, len);
            m_pos += len;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    std::optional<JsonProblem> number()
    {
        const qsizetype start = m_pos;
        auto bad = [&] {
            qsizetype end = m_pos;
            while (end < m_s.size() && (std::isalnum(uchar(m_s[end])) || m_s[end] == '.' ||
                                        m_s[end] == '+' || m_s[end] == '-'))
                ++end;
            return problemAt(start, QCoreApplication::translate("ht08ctl", "“%1” 不是 JSON 数字")
                                        .arg(QString::fromUtf8(
                                            m_s.mid(start, qMax<qsizetype>(1, end - start)))));
        };
        const char first = peek();
        if (first != '-' && !digit(first)) {
            if (first == '.' || first == '+' || std::isalpha(uchar(first)))
                return bad();
            return unexpected();
        }
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
            if (digit(peek()))
                return bad();
        } else if (digit(peek())) {
            while (digit(peek()))
                ++m_pos;
        } else {
            return bad();
        }
        if (peek() == '.') {
            ++m_pos;
            if (!digit(peek()))
                return bad();
            while (digit(peek()))
                ++m_pos;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digit(peek()))
                return bad();
            while (digit(peek()))
                ++m_pos;
        }
        if (std::isalpha(uchar(peek())) || peek() == '.')
            return bad();
        bool ok = false;
        const double v = m_s.mid(start, m_pos - start).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return problemAt(start, QCoreApplication::translate("ht08ctl", "数字 %1 超出范围")
                                        .arg(QString::fromLatin1(m_s.mid(start, m_pos - start))));
        return std::nullopt;
    }

    const QByteArray &m_s;
    qsizetype m_pos = 0;
};

} // namespace

QString JsonProblem::text() const
{
    return QCoreApplication::translate("ht08ctl", "第 %1 行第 %2 列: %3")
        .arg(line)
        .arg(column)
        .arg(what);
}

std::optional<JsonProblem> CheckStrictJson(const QByteArray &text)
{
    return Checker(text).run();
}

QJsonDocument ParseStrictJson(const QByteArray &text, QString *error)
{
    if (const auto p = CheckStrictJson(text)) {
        *error = p->text();
        return {};
    }
    // Qt's parser drops a U+FEFF that begins a string; written as an escape it keeps it. Past
    // the check a BOM can only stand inside a string (outside them JSON is ASCII).
    QByteArray kept = text;
    kept.replace(kUtf8Bom, "\\uFEFF");
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(kept, &pe);
    if (pe.error != QJsonParseError::NoError) {
        // Qt takes only an object or an array at the top.
        *error = pe.errorString().isEmpty()
                     ? QCoreApplication::translate("ht08ctl", "不是 JSON 对象或数组")
                     : pe.errorString();
        return {};
    }
    return doc;
}

bool ReadInputFile(const QString &path, QByteArray *data, QString *error, qint64 maxBytes)
{
    if (QFileInfo(path).isDir()) {
        *error = QCoreApplication::translate("ht08ctl", "%1: 是文件夹，不是文件").arg(path);
        return false;
    }
    auto failed = [&](int errnoValue) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errnoValue)));
        return false;
    };
    // Opened without waiting: a FIFO with no writer yet is then waited for beside the stop
    // signals, not inside open().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    data->clear();
    char buffer[64 * 1024];
    for (;;) {
        // A FIFO that never had a writer reads as its end: its first bytes are waited for.
        pollfd fds[] = {{fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return failed(errno);
        if (StopSignal()) {
            *error = QCoreApplication::translate("ht08ctl", "%1: 等待输入时收到停止信号").arg(path);
            return false;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failed(errno);
        }
        // One byte past the limit tells a file that is too large, also one with no end.
        data->append(buffer, n);
        if (data->size() > maxBytes) {
            *error = QCoreApplication::translate("ht08ctl", "%1: 文件大于 %2 字节，不予读取")
                         .arg(path)
                         .arg(maxBytes);
            data->clear();
            return false;
        }
    }
}
