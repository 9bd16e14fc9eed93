/*
 * Runs the attachment decryption end to end through runJob and checks what it leaves in the
 * attachments folder: output names, permissions, links, races and cleanup after a failed write.
 * initTestCase makes one random wallet key pair and subscribes to the notification bus once for
 * the whole run. init gives each test function a fresh TestHome and attachments folder, and
 * cleanup drops them. File-moved notifications are kept only for paths inside the current folder,
 * and notifiedPaths drains them once a sentinel post shows that everything posted earlier has been
 * delivered.
 */
#include "AttachmentFixture.h"
#include "JobRunner.h"
#include "PrivateSessionBus.h"
#include "TestHome.h"
#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentName.h"
#include "attachments/AttachmentsFolder.h"
#include "attachments/FolderListing.h"
#include "platform/NotificationBus.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sodium.h>
#include <sys/resource.h>

using namespace pevra;
using namespace pevra::test;

PEVRA_TEST_PRIVATE_SESSION_BUS

// What the shared vectors do not already show about the Decrypt action, run as the application runs it.
class AttachmentDecryptionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void repeatedDecryptionNumbersOutputs();
    void outputIsPrivateToItsOwner();
    void caseInsensitiveSuffixKeepsOwnName();
    void danglingLinkCountsAsTaken();
    void nameTakenBeforeMoveGoesToNextNumber();
    void failedWriteLeavesNothingBehind();

private:
    // The id becomes part of the sealed file's name, so seal("unused", "x", 7) yields
    // unused.7_pevra in m_folder.
    SealedAttachment seal(const QString& name, const QByteArray& plain, quint64 id = 1712345678);
    QStringList entries() const;
    QStringList notifiedPaths();

    std::unique_ptr<TestHome> m_home;
    std::shared_ptr<const SecretBytes> m_key;
    QByteArray m_walletPublic;
    QString m_folder;
    // File-moved paths under m_folder gathered by the bus handler; notifiedPaths hands them over
    // and empties the list.
    QStringList m_notified;
    // Set by the handler when the "sentinel" post comes back; notifiedPaths clears it before
    // posting.
    bool m_sentinel = false;
};

void AttachmentDecryptionTest::initTestCase()
{
    // Sodium is prepared before randombytes_buf and the key derivation below use it.
    ensureSodium();
    QByteArray secret(32, Qt::Uninitialized);
    randombytes_buf(secret.data(), 32);
    // Only the public half is needed to seal; the secret goes into m_key, the one key every runJob
    // call decrypts with.
    m_walletPublic = curvePublicKey(secret);
    m_key = std::make_shared<const SecretBytes>(SecretBytes::copyOf(secret));
    connect(&NotificationBus::instance(), &NotificationBus::posted, this,
            [this](const QString& name, const UserInfo& info) {
                // Only posts about this test function's folder count.
                const QString path = info.value(QStringLiteral("path"));
                // The trailing slash keeps a sibling folder whose name merely starts with the same
                // text from matching.
                if (name == fileMovedNotification && path.startsWith(m_folder + u'/'))
                    m_notified << path;
                else if (name == u"sentinel")
                    m_sentinel = true;
            });
}

void AttachmentDecryptionTest::init()
{
    // A new home per test function, so the folder resolved next starts empty and outputs from
    // earlier tests cannot take names.
    m_home = std::make_unique<TestHome>();
    m_folder = ensureAttachmentsFolder();
    notifiedPaths(); // drops what earlier tests posted
}

void AttachmentDecryptionTest::cleanup()
{
    m_home.reset();
}

SealedAttachment AttachmentDecryptionTest::seal(const QString& name, const QByteArray& plain, quint64 id)
{
    return sealAttachment(m_folder, name, plain, m_walletPublic, envelopeNonce(), id);
}

QStringList AttachmentDecryptionTest::entries() const
{
    // Hidden and system entries are included so the dot-named key file and any leftover scratch
    // file are counted; sorting makes two listings comparable.
    QStringList names = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList AttachmentDecryptionTest::notifiedPaths()
{
    m_sentinel = false;
    NotificationBus::instance().post(QStringLiteral("sentinel"));
    // Relies on posts arriving in order: once the sentinel is seen, every earlier post has been
    // handled. Waiting more than 10 s aborts the whole run.
    if (!QTest::qWaitFor([this] { return m_sentinel; }, 10000))
        qFatal("notifications never arrived");
    return std::exchange(m_notified, {});
}

void AttachmentDecryptionTest::repeatedDecryptionNumbersOutputs()
{
    const SealedAttachment sealed = seal(QStringLiteral("report.pdf"), "%PDF-1.7 plain");
    QStringList written;
    // Each run finds the names taken by the runs before it, giving report.pdf, then report(1).pdf,
    // then report(2).pdf.
    for (int i = 0; i < 3; ++i) {
        const JobEnding ending = runJob(sealed.path, m_key);
        QVERIFY2(ending.finished(), qPrintable(ending.alert()));
        written << ending.text.section(u'/', -1);
    }
    QCOMPARE(written, QStringList({QStringLiteral("report.pdf"), QStringLiteral("report(1).pdf"),
                                   QStringLiteral("report(2).pdf")}));
    // Every notification carries the first candidate path, report.pdf, not the numbered file that
    // was actually written.
    QCOMPARE(notifiedPaths(), QStringList(3, m_folder + QStringLiteral("/report.pdf")));
    for (const QString& name : written) {
        QFile file(m_folder + u'/' + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.7 plain"));
    }
    QCOMPARE(entries().size(), 5); // attachment, key file, three outputs; no scratch file left
    // Each copy records the attachment it came from, where the file system keeps such records.
    QString fileId;
    // An empty message means the name passed; fileId is then set to the id in the name, here
    // 1712345678.
    QVERIFY(checkAttachmentName(sealed.path, &fileId).isEmpty());
    for (const FolderEntry& entry : listFolderEntries(m_folder))
        if (written.contains(entry.name))
            QVERIFY2(entry.origin == fileId || (entry.origin.isEmpty() && entry.originUnknown),
                     qPrintable(entry.name + u' ' + entry.origin));
}

void AttachmentDecryptionTest::outputIsPrivateToItsOwner()
{
    const SealedAttachment sealed = seal(QStringLiteral("secret.txt"), "plain text");
    const JobEnding ending = runJob(sealed.path, m_key);
    QVERIFY2(ending.finished(), qPrintable(ending.alert()));
    // Owner and user bits both set and nothing else: mode 0600 for a file owned by the user
    // running the test.
    QCOMPARE(QFile::permissions(ending.text),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void AttachmentDecryptionTest::caseInsensitiveSuffixKeepsOwnName()
{
    // The file id is the 7 of "7_pevra"; the extension "1_Pevra" ends with "_pevra" only when case is ignored.
    seal(QStringLiteral("unused"), "x", 7);
    const QString path = m_folder + QStringLiteral("/7_pevra.x.1_Pevra");
    // The attachment now sits at the very name its output would take, so the output has to be
    // numbered.
    QVERIFY(QFile::rename(m_folder + QStringLiteral("/unused.7_pevra"), path));
    const JobEnding ending = runJob(path, m_key);
    QVERIFY2(ending.finished(), qPrintable(ending.alert()));
    // The number goes before the last suffix: 7_pevra.x.1_Pevra is taken by the attachment itself,
    // so 7_pevra.x(1).1_Pevra is written.
    QCOMPARE(ending.text, m_folder + QStringLiteral("/7_pevra.x(1).1_Pevra"));
    QCOMPARE(notifiedPaths(), QStringList{path});
}

void AttachmentDecryptionTest::danglingLinkCountsAsTaken()
{
    const SealedAttachment sealed = seal(QStringLiteral("report.pdf"), "content");
    const QString link = m_folder + QStringLiteral("/report.pdf");
    // A link to a target that does not exist: the name is taken even though the file it points at
    // is missing.
    QVERIFY(QFile::link(m_home->path() + QStringLiteral("/elsewhere.pdf"), link));
    const JobEnding ending = runJob(sealed.path, m_key);
    QVERIFY2(ending.finished(), qPrintable(ending.alert()));
    QCOMPARE(ending.text, m_folder + QStringLiteral("/report(1).pdf"));
    // The link is neither replaced nor written through: it still exists and its target was never
    // created.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/elsewhere.pdf")));
}

void AttachmentDecryptionTest::nameTakenBeforeMoveGoesToNextNumber()
{
    const QString scratch = m_folder + QStringLiteral("/.scratch");
    QFile file(scratch);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("decrypted");
    file.close();
    bool raced = false;
    // The callback runs with each name moveToFreeName picks, just before the move, letting the
    // test take that name first.
    const QString output =
        moveToFreeName(scratch, m_folder + QStringLiteral("/report.pdf"), [&](const QString& chosen) {
            // std::exchange returns the old value, so only the first chosen name is taken; the
            // second choice, report(1).pdf, is left free.
            if (!std::exchange(raced, true)) { // another process takes the first choice
                QFile other(chosen);
                QVERIFY(other.open(QIODevice::WriteOnly));
                other.write("theirs");
            }
        });
    QCOMPARE(output, m_folder + QStringLiteral("/report(1).pdf"));
    QFile theirs(m_folder + QStringLiteral("/report.pdf"));
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    // The other writer's file keeps its content: the move never overwrites a name that was taken
    // in the meantime.
    QCOMPARE(theirs.readAll(), QByteArray("theirs"));
    QVERIFY(!QFile::exists(scratch));
}

// A file-size limit makes the write fail part-way: no output and no scratch file may remain.
void AttachmentDecryptionTest::failedWriteLeavesNothingBehind()
{
    // 3 MiB of plain text against a 1 MiB file-size limit, so the write fails well before the end.
    const SealedAttachment sealed = seal(QStringLiteral("big.bin"), QByteArray(3 << 20, 'z'));
    const QStringList before = entries();
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the limit makes the write fail with "File too large"
    // instead of ending the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1 << 20;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JobEnding ending = runJob(sealed.path, m_key);
    // The limit and the handler are restored right after the job, before any check that could end
    // this function early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // Plain words, about the attachment the user chose, not the scratch file they never saw.
    QCOMPARE(ending.state, DecryptionJob::State::failed);
    QCOMPARE(ending.text, QStringLiteral("Decrypt Error：") + sealed.path + QStringLiteral(": File too large"));
    // The listing still matches the one taken before sealing was followed by the failed run: no
    // partial output and no scratch file remain.
    QCOMPARE(entries(), before);
    QVERIFY(notifiedPaths().isEmpty());
}

QTEST_GUILESS_MAIN(AttachmentDecryptionTest)
#include "tst_attachmentdecryption.moc"
