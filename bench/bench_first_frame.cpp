// The host's first painted frame with an offline copy in the data folder against an empty data
// folder, both without a saved connection, alternated. The host prints the time of its first
// frame and quits when BRIXALON_FIRST_FRAME_EXIT is set. First argument: the catalogue size.
#include "bench_support.h"
#include "catalog_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

std::optional<double> firstFrameMs(const QString &home)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LOCALAPPDATA"));
    env.remove(QStringLiteral("APPDATA"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("BRIXALON_FIRST_FRAME_EXIT"), QStringLiteral("1"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(BRIX_HOST_PROGRAM), QStringList());
    if (!host.waitForFinished(120000))
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("first_frame_ms: ([0-9.]+)"));
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(host.readAllStandardOutput()));
    return m.hasMatch() ? std::optional<double>(m.captured(1).toDouble()) : std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    const int size = catalogSizeArgument(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir withCopy, empty;
    writeSyntheticCatalog(withCopy.path() + QStringLiteral("/BRIXALON/Ventas"), size);
    const QString name = size % 1000 == 0 ? QString::number(size / 1000) + QLatin1Char('k') : QString::number(size);

    std::vector<double> copyMs, emptyMs;
    for (int i = 0; i < 9; ++i) {
        const std::optional<double> a = firstFrameMs(withCopy.path());
        const std::optional<double> b = firstFrameMs(empty.path());
        if (!a || !b) {
            std::printf("the host printed no first frame\n");
            return 1;
        }
        copyMs.push_back(*a);
        emptyMs.push_back(*b);
    }
    const double copy = bench::median(copyMs), none = bench::median(emptyMs);
    std::printf("first frame, median of 9: %.1f ms with the copy, %.1f ms with an empty data folder\n", copy, none);
    std::printf("first_frame_copy_over_empty_%s: %.2f\n", qPrintable(name), copy / none);
    return 0;
}
