#include "jsonrepeatedkeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace driverconfig {

namespace {

// One open object or list while the text is walked.
struct Level
{
    bool object = false;
    QString place;
    int index = 0;         // list: the element now
    bool expectKey = true; // object: the next string is a key
    QString key;           // object: the key of the value now
    QMap<QString, int> counts;
    QStringList repeatOrder; // keys seen twice, in the order of their repeat
};

QString childPlace(const QVector<Level>& stack)
{
    if (stack.isEmpty())
        return QString();
    const Level& up = stack.last();
    if (!up.object)
        return QStringLiteral("%1[%2]").arg(up.place).arg(up.index);
    return up.place.isEmpty() ? up.key : up.place + QLatin1Char('.') + up.key;
}

// The string whose opening quote is at `at`; `at` ends after its closing quote.
QString readString(const QByteArray& text, int& at)
{
    const int start = ++at;
    bool escaped = false;
    while (at < text.size()) {
        const char c = text.at(at);
        if (c == '\\') {
            escaped = true;
            at += 2;
            continue;
        }
        if (c == '"')
            break;
        ++at;
    }
    const QByteArray raw = text.mid(start, qMin(at, int(text.size())) - start);
    ++at;
    if (!escaped)
        return QString::fromUtf8(raw);
    // Escapes as JSON means them ("\u0063h1" is "ch1"): let Qt's parser tell.
    const QJsonDocument one = QJsonDocument::fromJson("[\"" + raw + "\"]");
    return one.isArray() ? one.array().at(0).toString() : QString::fromUtf8(raw);
}

} // namespace

QVector<RepeatedKey> repeatedKeys(const QByteArray& text)
{
    QVector<RepeatedKey> found;
    QVector<Level> stack;
    int at = 0;
    while (at < text.size()) {
        const char c = text.at(at);
        switch (c) {
        case '{':
        case '[': {
            Level level;
            level.object = c == '{';
            level.place = childPlace(stack);
            stack.append(level);
            ++at;
            break;
        }
        case '}':
        case ']':
            if (!stack.isEmpty()) {
                const Level& level = stack.last();
                for (const QString& key : level.repeatOrder)
                    found.append({level.place, key, level.counts.value(key)});
                stack.removeLast();
            }
            ++at;
            break;
        case ',':
            if (!stack.isEmpty()) {
                if (stack.last().object)
                    stack.last().expectKey = true;
                else
                    ++stack.last().index;
            }
            ++at;
            break;
        case '"': {
            const QString s = readString(text, at);
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                Level& level = stack.last();
                level.key = s;
                level.expectKey = false;
                if (++level.counts[s] == 2)
                    level.repeatOrder << s;
            }
            break;
        }
        default:
            ++at; // white space, ':' and the letters of numbers, true, false, null
            break;
        }
    }
    return found;
}

} // namespace driverconfig
