#include "await_task.h"
#include "services/offline/offline_store.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// A child keeps saving the quotation queue and is killed (SIGKILL) at random moments. After
// every kill the queue must read back whole: never empty or damaged once a save finished, and
// holding at least every record that a finished save wrote.
class TestOfflineCrash : public QObject {
    Q_OBJECT
private slots:
    void killedWriterNeverLosesTheQueue();
};

void TestOfflineCrash::killedWriterNeverLosesTheQueue()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const OfflineStore store = OfflineStore::open(dir.path());
    qsizetype confirmed = 0;
    int killsMidRun = 0;
    for (int round = 0; round < 60; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(BRIX_QUEUE_WRITER), {dir.path()});
        QVERIFY(writer.waitForStarted());
        // Every other round waits for a finished save first, so records do accumulate even
        // when the child starts slowly (sanitizer builds, a loaded machine); then it is cut at
        // a random moment.
        if (round % 2 == 0)
            QTRY_VERIFY_WITH_TIMEOUT(writer.bytesAvailable() > 0 || writer.canReadLine(), brixtest::kWaitCeilingMs);
        QTest::qWait(int(QRandomGenerator::global()->bounded(10, 250)));
        writer.kill();
        QVERIFY(writer.waitForFinished());
        const QList<QByteArray> printed = writer.readAllStandardOutput().split('\n');
        for (const QByteArray &line : printed)
            if (!line.trimmed().isEmpty())
                confirmed = std::max<qsizetype>(confirmed, line.trimmed().toLongLong());
        if (writer.exitStatus() == QProcess::CrashExit)
            ++killsMidRun;

        const std::vector<OfflineQuotation> queue = store.readOfflineQuotes();
        // The save in flight at the kill may have completed its rename without printing.
        QVERIFY2(
            qsizetype(queue.size()) >= confirmed && qsizetype(queue.size()) <= confirmed + 1,
            qPrintable(QStringLiteral("round %1: read %2 records, %3 confirmed").arg(round).arg(queue.size()).arg(confirmed)));
        for (std::size_t i = 0; i < queue.size(); ++i) {
            QCOMPARE(queue[i].localId, QStringLiteral("OFQ-%1").arg(i + 1));
            QCOMPARE(int(queue[i].lines.size()), 20);
        }
        confirmed = qsizetype(queue.size());
        QVERIFY(QDir(store.directory()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    }
    qInfo("%d kills, %lld records saved", killsMidRun, qint64(confirmed));
    QVERIFY(confirmed > 0);
    QVERIFY(killsMidRun > 50);
}

QTEST_GUILESS_MAIN(TestOfflineCrash)
#include "tst_offline_crash.moc"
