#include "attachments/AttachmentName.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace pevra {

namespace {

QStringView fileNameOf(QStringView path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The text after the last dot; a leading dot starts no extension (".pdf" has none).
QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

} // namespace

bool isAttachmentName(const QString& nameOrPath)
{
    // No character outside ASCII folds to one of "_pevra", so this is the lower-cased comparison, without a copy:
    // it runs for every row the list paints.
    return extensionOf(fileNameOf(nameOrPath)).endsWith(u"_pevra", Qt::CaseInsensitive);
}

QString plainNameOf(const QString& name)
{
    const QStringView extension = extensionOf(name);
    if (!extension.endsWith(u"_pevra"))
        return {};
    return name.left(name.size() - extension.size() - 1);
}

QString outputCandidate(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString plain = plainNameOf(path.mid(slash + 1));
    return plain.isEmpty() ? path : path.left(slash + 1) + plain;
}

QString checkAttachmentName(const QString& path, QString* fileId)
{
    static const QRegularExpression fileIdPattern(QStringLiteral("(\\d+)_pevra"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = fileIdPattern.match(QFileInfo(path).fileName());
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return QStringLiteral("This is not a Pevra file");
    *fileId = match.captured(1);
    return {};
}

} // namespace pevra
