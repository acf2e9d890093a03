// The windows' icon: the program's own drawing at each size, whole pixels at 16 px.
#include "ui/icon.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIcon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everySize();
    void wholePixelsAt16();
};

void TestIcon::everySize()
{
    const QList<QSize> sizes = cu::ui::programIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

// The text lines are white or blue, never a blend at their ends; the envelope's flap is one dark
// pixel a row each side, down to the point.
void TestIcon::wholePixelsAt16()
{
    const QImage icon(u":/icons/16/controleerurl.png"_s);
    QCOMPARE(icon.size(), QSize(16, 16));
    const QRgb white = qRgb(0xff, 0xff, 0xff);
    const QRgb blue = qRgb(0x34, 0x65, 0xa4);
    struct Line {
        int row;
        int lastColumn; // of the white around it, before the fold or the page's edge
        int blue;       // pixels, from column 4
    };
    for (const Line line : {Line{4, 7, 2}, Line{6, 10, 6}, Line{10, 5, 1}}) {
        for (int x = 3; x <= line.lastColumn; ++x) {
            const QRgb want = (x >= 4 && x < 4 + line.blue) ? blue : white;
            QVERIFY2(icon.pixel(x, line.row) == qRgba(qRed(want), qGreen(want), qBlue(want), 255),
                     qPrintable(u"row %1 column %2: %3"_s.arg(line.row).arg(x).arg(
                         icon.pixel(x, line.row), 8, 16)));
        }
    }
    for (int row = 9; row <= 12; ++row) {
        QList<int> dark;
        for (int x = 7; x <= 13; ++x)
            if (qGray(icon.pixel(x, row)) < 80)
                dark.append(x);
        const int step = row - 9;
        const QList<int> want = row == 12 ? QList<int>{10} : QList<int>{7 + step, 13 - step};
        QCOMPARE(dark, want);
    }
}

QTEST_MAIN(TestIcon)
#include "tst_icon.moc"
