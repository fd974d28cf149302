/*
 * Checks the conversion between the server's UTC date-time text and local time, and the formatting
 * of dates for display. The zone is set once before the first test, and the expected local times
 * depend on it, so they hold on a machine in any zone. Parsing subtracts six hours and formatting
 * for the server adds them back, while the display formats leave the local time as it is.
 */
#include "services/client/brixalon_date_utils.h"

#include <QTest>

#include <ctime>

// Runs at a fixed UTC-6 zone without daylight saving.
class TestBrixalonDateUtils : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before all the others, so no date is converted before the zone is in
    // place.
    void initTestCase()
    {
        // In a POSIX zone text the number is what must be added to local time to reach UTC, so a
        // positive 6 means six hours behind.
        qputenv("TZ", "CST6");
        // Makes the C library read the changed variable again.
        tzset();
    }

    void parseDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local"); // empty: none

        QTest::newRow("utc to local") << "2024-03-05 14:30:00"
                                      << "2024-03-05 08:30:00";
        QTest::newRow("crosses midnight") << "2024-03-05 03:00:00"
                                          << "2024-03-04 21:00:00";
        // The comparison below prints whole seconds, so this row proves that a fraction is
        // accepted, not what becomes of it.
        QTest::newRow("fractions ignored") << "2024-03-05 14:30:00.123456"
                                           << "2024-03-05 08:30:00";
        QTest::newRow("blanks around") << "  2024-03-05 14:30:00 "
                                       << "2024-03-05 08:30:00";
        // 2024 is a leap year, so 30 February is one day past the 29th: 1 March 12:00 UTC, which
        // is 06:00 local.
        QTest::newRow("day rolls over") << "2024-02-30 12:00:00"
                                        << "2024-03-01 06:00:00";
        QTest::newRow("date only") << "2024-03-05"
                                   << "";
        QTest::newRow("blank") << "   "
                               << "";
        // A null string also gives no result; the test's isEmpty() check holds for null and empty
        // text alike.
        QTest::newRow("null") << QString() << "";
        QTest::newRow("garbage") << "mañana"
                                 << "";
    }

    void parseDateTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, local);
        const auto parsed = BrixalonDateUtils::parseBrixalonDateTime(text);
        if (local.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        // The text alone would not reveal a value with the right digits but marked as UTC, so the
        // time spec is checked too.
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QCOMPARE(parsed->toString("yyyy-MM-dd HH:mm:ss"), local);
    }

    void formatRoundTrip()
    {
        const auto parsed = BrixalonDateUtils::parseBrixalonDateTime("2024-03-05 14:30:00");
        QVERIFY(parsed);
        QCOMPARE(BrixalonDateUtils::formatBrixalonDateTime(*parsed), QString("2024-03-05 14:30:00"));
    }

    void formatsWithoutConversion()
    {
        // At 23:30 local the UTC day is already the next one, which exposes any format that
        // converts. Only formatBrixalonDateTime does: 23:30 plus six hours is 05:30 on 6 March.
        const QDateTime lateEvening(QDate(2024, 3, 5), QTime(23, 30), Qt::LocalTime);
        QCOMPARE(BrixalonDateUtils::formatBrixalonDate(lateEvening), QString("2024-03-05"));
        QCOMPARE(BrixalonDateUtils::formatBrixalonDateTime(lateEvening), QString("2024-03-06 05:30:00"));
        QCOMPARE(BrixalonDateUtils::formatHuman(lateEvening), QString("05/03/2024 23:30"));
        QCOMPARE(BrixalonDateUtils::formatDisplayDate(lateEvening), QString("05/03/2024"));
    }

    void displayDateFromServer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("server date") << "2024-03-05"
                                     << "05/03/2024";
        QTest::newRow("display date") << "05/03/2024"
                                      << "05/03/2024";
        QTest::newRow("trimmed") << "  2024-03-05  "
                                 << "05/03/2024";
        // Unlike the date-time parser, this one does not roll an impossible day over; the text
        // comes back unchanged.
        QTest::newRow("day that does not exist") << "2024-02-30"
                                                 << "2024-02-30";
        QTest::newRow("leap day") << "2024-02-29"
                                  << "29/02/2024";
        // A valid date followed by more text is not a match, so the whole text is returned instead
        // of its date part.
        QTest::newRow("date-time not used up") << "2024-03-05 10:00:00"
                                               << "2024-03-05 10:00:00";
        QTest::newRow("other text trimmed") << "  pronto "
                                            << "pronto";
        QTest::newRow("empty") << ""
                               << "";
    }

    void displayDateFromServer()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(BrixalonDateUtils::displayDateFromServer(text), shown);
    }

    void parseDateIsLocalMidnightDate()
    {
        QCOMPARE(BrixalonDateUtils::parseBrixalonDate("05/03/2024"), std::optional<QDate>(QDate(2024, 3, 5)));
        // There is no month 13, so neither order of day and month could make this a date.
        QVERIFY(!BrixalonDateUtils::parseBrixalonDate("13/13/2024"));
    }
};

QTEST_GUILESS_MAIN(TestBrixalonDateUtils)
#include "tst_brixalon_date_utils.moc"
