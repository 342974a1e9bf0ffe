/*
 * Checks the in-place complex transform fftComplex against a directly summed DFT, against small
 * results worked out by hand, and by a forward and backward round trip. Data are interleaved real
 * and imaginary doubles, so a length n means n / 2 complex points. The transform keeps a table in
 * two caller-owned work areas, and several tests read or alter the first two index entries to see
 * whether that table was rebuilt or reused. Random input comes from fixed seeds, so a failure
 * repeats with the same numbers.
 */
#include "deviceitems/fft.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using Complex = std::complex<double>;

// The sum of the definition, evaluated directly.
std::vector<double> naiveDft(const std::vector<double> &dIn, int iDirection)
{
    const int N = int(dIn.size() / 2);
    // Only the sign counts: 0 selects the positive exponent, -1 the negative one.
    const double dSign = iDirection < 0 ? -1.0 : 1.0;
    std::vector<double> dOut(dIn.size());
    for (int k = 0; k < N; ++k) {
        Complex sum;
        for (int j = 0; j < N; ++j) {
            // A whole number of turns leaves the factor unchanged, so j * k is reduced modulo N to
            // keep the angle below one turn and its rounding error small. With N = 4 and j = k =
            // 3, 9 % 4 = 1 gives a quarter turn. The 64-bit product cannot overflow int.
            const double dAngle = dSign * 2.0 * M_PI * double((qint64(j) * k) % N) / N;
            sum += Complex(dIn[2 * j], dIn[2 * j + 1]) * std::polar(1.0, dAngle);
        }
        dOut[2 * k] = sum.real();
        dOut[2 * k + 1] = sum.imag();
    }
    return dOut;
}

std::vector<double> randomData(int n, quint32 uSeed)
{
    QRandomGenerator random(uSeed);
    std::vector<double> d(n);
    for (double &dValue : d)
        dValue = random.bounded(2.0) - 1.0;
    return d;
}

// Walks the length of a, so b must hold at least as many values.
double maxDifference(const std::vector<double> &a, const std::vector<double> &b)
{
    double dMax = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        dMax = std::max(dMax, std::fabs(a[i] - b[i]));
    return dMax;
}

// Work areas sized as the audio item sizes them.
struct WorkAreas
{
    // The zero fill matters: a zero in element 0 makes the next transform build its table.
    std::vector<int> iIndex = std::vector<int>(65536, 0);
    std::vector<double> dTable = std::vector<double>(65536, 0.0);
};

} // namespace

// Qt Test runs each slot once per row supplied by the slot of the same name ending in _data. Every
// test creates its own WorkAreas, so no table carries over between rows or tests.
class TestFft : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesNaiveDft_data();
    void matchesNaiveDft();
    void knownTransforms_data();
    void knownTransforms();
    void shortOrInvalidLengthsUnchanged_data();
    void shortOrInvalidLengthsUnchanged();
    void tableKeptBetweenCalls();
    void largerTableServesSmallerSizes();
    void roundTripScalesByN();
};

void TestFft::matchesNaiveDft_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("iDirection");
    for (int n : {4, 8, 16, 32, 64, 128, 256, 1024, 2048, 4096}) {
        QTest::addRow("%d doubles, positive exponent", n) << n << 0;
        QTest::addRow("%d doubles, negative exponent", n) << n << -1;
    }
}

void TestFft::matchesNaiveDft()
{
    QFETCH(int, n);
    QFETCH(int, iDirection);
    const std::vector<double> dInput = randomData(n, quint32(n + iDirection));
    std::vector<double> dData = dInput;
    WorkAreas work;
    fftComplex(n, iDirection, dData.data(), work.iIndex.data(), work.dTable.data());
    const double dError = maxDifference(dData, naiveDft(dInput, iDirection));
    // The allowance grows with the length, from 4e-9 for 4 doubles to about 4.1e-6 for 4096.
    QVERIFY2(dError < 1e-9 * n, qPrintable(QStringLiteral("largest error %1").arg(dError)));
}

void TestFft::knownTransforms_data()
{
    QTest::addColumn<int>("iDirection");
    QTest::addColumn<QList<double>>("lInput");
    QTest::addColumn<QList<double>>("lExpected");

    // Point j is i^j. With the positive exponent, bin k sums i^(j(1 + k)), which is 1 for every j
    // at k = 3, giving 4 at position 6. The negative exponent cancels the rotation at k = 1,
    // position 2.
    const QList<double> lRotating{1, 0, 0, 1, -1, 0, 0, -1}; // 1, i, -1, -i
    QTest::newRow("1, i, -1, -i positive exponent: bin 3") << 0 << lRotating << QList<double>{0, 0, 0, 0, 0, 0, 4, 0};
    QTest::newRow("1, i, -1, -i negative exponent: bin 1") << -1 << lRotating << QList<double>{0, 0, 4, 0, 0, 0, 0, 0};
    QList<double> lOnes;
    QList<double> lDc{16, 0};
    for (int i = 0; i < 16; ++i)
        lOnes << 1 << 0;
    for (int i = 1; i < 16; ++i)
        lDc << 0 << 0;
    QTest::newRow("sixteen ones, positive exponent: bin 0") << 0 << lOnes << lDc;
    QTest::newRow("sixteen ones, negative exponent: bin 0") << -1 << lOnes << lDc;
    // Here a = 3 + i and b = 2 - 4i, so the sum is 5 - 3i and the difference 1 + 5i. The only
    // factors are 1 and -1, hence the same result for both directions.
    QTest::newRow("two points (a, b) give (a + b, a - b)") << 0 << QList<double>{3, 1, 2, -4}
                                                          << QList<double>{5, -3, 1, 5};
    QTest::newRow("two points, negative exponent alike") << -1 << QList<double>{3, 1, 2, -4}
                                                        << QList<double>{5, -3, 1, 5};
}

void TestFft::knownTransforms()
{
    QFETCH(int, iDirection);
    QFETCH(QList<double>, lInput);
    QFETCH(QList<double>, lExpected);
    std::vector<double> dData(lInput.cbegin(), lInput.cend());
    WorkAreas work;
    fftComplex(int(dData.size()), iDirection, dData.data(), work.iIndex.data(), work.dTable.data());
    for (int i = 0; i < lExpected.size(); ++i)
        QVERIFY2(std::fabs(dData[i] - lExpected.at(i)) < 1e-12,
                 qPrintable(QStringLiteral("position %1: %2, expected %3").arg(i).arg(dData[i]).arg(lExpected.at(i))));
}

void TestFft::shortOrInvalidLengthsUnchanged_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("no data") << 0;
    QTest::newRow("one point") << 2;
    QTest::newRow("three doubles") << 3;
    QTest::newRow("six doubles, not a power of two") << 6;
    QTest::newRow("1000 doubles, not a power of two") << 1000;
    QTest::newRow("negative length") << -8;
}

void TestFft::shortOrInvalidLengthsUnchanged()
{
    QFETCH(int, n);
    // The buffer is longer than the largest n tested, so a write beyond n would show up as well.
    const std::vector<double> dInput = randomData(1024, 7);
    std::vector<double> dData = dInput;
    WorkAreas work;
    // A nonzero marker, since the area starts as zeros; it must survive because a rejected length
    // may not start a table.
    work.dTable[0] = 42.0;
    fftComplex(n, 0, dData.data(), work.iIndex.data(), work.dTable.data());
    QVERIFY(dData == dInput);
    QCOMPARE(work.iIndex[0], 0);
    QCOMPARE(work.iIndex[1], 0);
    QCOMPARE(work.dTable[0], 42.0);
}

void TestFft::tableKeptBetweenCalls()
{
    const std::vector<double> dInput = randomData(512, 3);
    WorkAreas work;
    std::vector<double> dFirst = dInput;
    fftComplex(512, 0, dFirst.data(), work.iIndex.data(), work.dTable.data());
    // Element 0 records the table size, a quarter of the number of doubles: 512 / 4 = 128.
    QCOMPARE(work.iIndex[0], 128);
    QCOMPARE(work.iIndex[1], 1);

    // Building a table sets this element to 1, so clearing it turns it into a rebuild detector.
    work.iIndex[1] = 0;
    std::vector<double> dSecond = dInput;
    fftComplex(512, 0, dSecond.data(), work.iIndex.data(), work.dTable.data());
    QCOMPARE(work.iIndex[1], 0); // not rebuilt
    // Exact equality is intended: the same input and the same table must repeat the same
    // arithmetic.
    QVERIFY(dSecond == dFirst);

    work.iIndex[0] = 0; // forces a rebuild
    std::vector<double> dThird = dInput;
    fftComplex(512, 0, dThird.data(), work.iIndex.data(), work.dTable.data());
    QCOMPARE(work.iIndex[1], 1);
    QVERIFY(dThird == dFirst);
}

void TestFft::largerTableServesSmallerSizes()
{
    WorkAreas work;
    std::vector<double> dLarge = randomData(8192, 5);
    fftComplex(8192, 0, dLarge.data(), work.iIndex.data(), work.dTable.data());
    work.iIndex[1] = 0;
    for (int n : {8, 64, 1024}) {
        const std::vector<double> dInput = randomData(n, quint32(n));
        std::vector<double> dData = dInput;
        // The table was built by a call with the other direction, so this also shows that it
        // serves both.
        fftComplex(n, -1, dData.data(), work.iIndex.data(), work.dTable.data());
        QVERIFY2(maxDifference(dData, naiveDft(dInput, -1)) < 1e-9 * n, qPrintable(QString::number(n)));
    }
    // Still 8192 / 4; a table rebuilt for 1024 doubles would have left 256 here.
    QCOMPARE(work.iIndex[0], 2048);
    QCOMPARE(work.iIndex[1], 0);
}

void TestFft::roundTripScalesByN()
{
    const int n = 65536; // the largest block the audio item transforms
    const std::vector<double> dInput = randomData(n, 11);
    std::vector<double> dData = dInput;
    WorkAreas work;
    fftComplex(n, 0, dData.data(), work.iIndex.data(), work.dTable.data());
    fftComplex(n, -1, dData.data(), work.iIndex.data(), work.dTable.data());
    // Neither direction scales, so the pair multiplies by the number of points, n / 2 = 32768, not
    // by the number of doubles.
    for (double &dValue : dData)
        dValue /= n / 2;
    QVERIFY(maxDifference(dData, dInput) < 1e-12 * n);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_GUILESS_MAIN(TestFft)
#include "tst_fft.moc"
