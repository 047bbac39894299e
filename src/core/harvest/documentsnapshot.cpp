#include "core/harvest/documentsnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The document's own text trims spaces only, never tabs or line breaks.
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

bool isTag(const QString &tagName, QLatin1String name)
{
    return tagName.compare(name, Qt::CaseInsensitive) == 0;
}

// The engine breaks rendered lines with LF alone; the text files the tool
// writes end their lines in CR LF.
QString withCrLf(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            result += QLatin1Char('\r');
        result += c;
    }
    return result;
}

// Control characters go too: they are never part of a title a user reads, and
// a NUL would cut the file name short.
bool isRemovedFromTitle(char16_t c)
{
    return c <= 32 || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 127);
}

} // namespace

DocumentSnapshot DocumentSnapshot::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return {};
    const QJsonObject object = parsed.object();
    const QJsonValue elements = object.value(QLatin1String("e"));
    if (!elements.isArray())
        return {};

    DocumentSnapshot snapshot;
    snapshot.hasDocument = true;
    // The script writes each element as three strings in a row (tag, href,
    // text): a flat array parses far faster than one object per element.
    const QJsonArray flat = elements.toArray();
    const qsizetype count = flat.size() / 3;
    snapshot.all.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        DocumentElement element;
        element.tagName = flat.at(3 * i).toString();
        element.href = flat.at(3 * i + 1).toString();
        element.innerText = flat.at(3 * i + 2).toString();
        snapshot.all.append(std::move(element));
    }
    const QJsonValue links = object.value(QLatin1String("links"));
    snapshot.linksLength = links.isDouble() ? links.toInt(-1) : -1;
    snapshot.title = object.value(QLatin1String("title")).toString();
    snapshot.activeHref = object.value(QLatin1String("active")).toString();
    snapshot.url = object.value(QLatin1String("url")).toString();
    const QJsonValue deep = object.value(QLatin1String("deep"));
    if (deep.isArray()) {
        snapshot.hasDeepLinks = true;
        const QJsonArray addresses = deep.toArray();
        snapshot.deepLinks.reserve(addresses.size());
        // A number stands for the address of that element of the page.
        for (const QJsonValue &address : addresses) {
            if (address.isString()) {
                snapshot.deepLinks.append(address.toString());
            } else if (address.isDouble()) {
                const qint64 index = address.toInteger(-1);
                if (index >= 0 && index < snapshot.all.size())
                    snapshot.deepLinks.append(snapshot.all.at(index).href);
            } else if (address.isArray() && address.toArray().at(0).isString()) {
                // [address]: a candidate, between the addresses around it.
                snapshot.deepCandidates.append(
                    {address.toArray().at(0).toString(), snapshot.deepLinks.size()});
            }
        }
    }
    // Three values for each loaded picture: source, width, height.
    const QJsonArray sizes = object.value(QLatin1String("sz")).toArray();
    for (qsizetype i = 0; i + 2 < sizes.size(); i += 3) {
        const QSize size(sizes.at(i + 1).toInt(0), sizes.at(i + 2).toInt(0));
        if (sizes.at(i).isString() && size.width() > 0 && size.height() > 0)
            snapshot.loadedSizes.append({sizes.at(i).toString(), size});
    }
    return snapshot;
}

namespace {

// An address as it can stand in the list, or empty: the run takes the text
// after its last "/" as the file name, so that text must not be empty.
QString listable(const QString &address)
{
    const QString link = trimSpaces(address);
    return link.endsWith(QLatin1Char('/')) ? QString() : link;
}

void appendLink(QStringList &links, const QString &address)
{
    const QString link = listable(address);
    if (!link.isEmpty())
        links.append(link);
}

} // namespace

QStringList PictureLinks(const DocumentSnapshot &document)
{
    QStringList links;
    for (const DocumentElement &element : document.all)
        if (isTag(element.tagName, QLatin1String("img")))
            appendLink(links, element.href);
    return links;
}

QStringList HarvestedLinks(const DocumentSnapshot &document, bool deep)
{
    return deep && document.hasDeepLinks ? DeepPictureLinks(document) : PictureLinks(document);
}

QStringList DeepPictureLinks(const DocumentSnapshot &document)
{
    QStringList links;
    links.reserve(document.deepLinks.size());
    for (const QString &address : document.deepLinks)
        appendLink(links, address);
    return links;
}

QList<DeepCandidate> DeepCandidates(const DocumentSnapshot &document)
{
    QList<DeepCandidate> candidates;
    qsizetype raw = 0;
    qsizetype listed = 0;
    for (const auto &[address, place] : document.deepCandidates) {
        for (; raw < place && raw < document.deepLinks.size(); ++raw)
            listed += listable(document.deepLinks[raw]).isEmpty() ? 0 : 1;
        const QString link = listable(address);
        if (!link.isEmpty())
            candidates.append({link, listed});
    }
    return candidates;
}

QString CapturedText(const DocumentSnapshot &document)
{
    QString text;
    for (const DocumentElement &element : document.all) {
        if (!isTag(element.tagName, QLatin1String("h1")) &&
            !isTag(element.tagName, QLatin1String("p")) &&
            !isTag(element.tagName, QLatin1String("span")))
            continue;
        if (trimSpaces(element.innerText).isEmpty())
            continue;
        text += withCrLf(element.innerText);
        text += QLatin1String("\r\n");
    }
    return text;
}

QString CleanedTitle(const QString &title)
{
    const QString trimmed = trimSpaces(title);
    if (trimmed.isEmpty())
        return QStringLiteral("temp");
    // What is left is letters, digits and characters outside ASCII only, so
    // the name can never leave the storage folder.
    QString cleaned;
    cleaned.reserve(trimmed.size());
    for (QChar c : trimmed)
        if (!isRemovedFromTitle(c.unicode()))
            cleaned += c;
    return cleaned;
}

QString ElementHrefs(const DocumentSnapshot &document, QLatin1String tagName)
{
    QString text;
    for (const DocumentElement &element : document.all)
        if (element.tagName.compare(tagName, Qt::CaseInsensitive) == 0)
            text += element.href + QLatin1String("\r\n");
    return text;
}
