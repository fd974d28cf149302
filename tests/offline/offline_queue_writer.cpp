// Keeps saving the quotation queue of the store in argv[1], one record more on every save,
// and prints the number of records after each finished save. Killed by the crash test.
#include "services/offline/offline_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const OfflineStore store = OfflineStore::open(QString::fromLocal8Bit(argv[1]));
    std::vector<OfflineQuotation> queue = store.readOfflineQuotes();
    for (;;) {
        OfflineQuotation q;
        q.localId = QStringLiteral("OFQ-%1").arg(queue.size() + 1);
        q.status = QStringLiteral("pending");
        q.partnerId = qint64(queue.size() + 1);
        q.partnerName = QString(400, u'ñ');
        for (int i = 0; i < 20; ++i) {
            OfflineQuotationLine line;
            line.productId = i + 1;
            line.productName = QStringLiteral("Producto de prueba %1").arg(i);
            line.qty = 1.5 * i;
            q.lines.push_back(line);
        }
        queue.push_back(q);
        store.writeOfflineQuotes(queue);
        std::printf("%zu\n", queue.size());
        std::fflush(stdout);
    }
}
