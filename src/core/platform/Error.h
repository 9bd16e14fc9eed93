#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

namespace pevra {

/// Base of every error the application throws. `description()` is the text callers show or log.
class Error : public std::exception
{
public:
    explicit Error(QString description);
    ~Error() override;

    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    /// A copy of the most derived error, so that an error can be kept as another's cause.
    virtual std::shared_ptr<const Error> clone() const = 0;

private:
    QString m_description;
    QByteArray m_utf8;
};

/// A file could not be read, written, created or listed.
class FileError final : public Error
{
public:
    FileError(QString path, QString reason);

    const QString& path() const noexcept { return m_path; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<FileError>(*this); }

private:
    QString m_path;
};

} // namespace pevra
