// A run over a thousand files, one in ten of them hostile: exactly one `processed` and
// one row per path, in the order of the paths, and every sound file created with its
// own text; once through the worker alone and once through the real window.
#include "fileio.h"
#include "listwidgetdragdrop.h"
#include "mainwindow.h"
#include "pdftotext.h"
#include "testdocs.h"
#include "testrun.h"
#include "windowparts.h"
#include "workthread.h"

#include <QtTest>

#include <QTableWidget>

namespace {

constexpr int fileCount = 1000;
constexpr int folderCount = 10;

QString outputPath(const QString &sourcePath)
{
    return QFileInfo(sourcePath).path() + "/txt/" + FileIO::stem(sourcePath) + ".txt";
}

} // namespace

class TestBigRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void throughTheWorker();
    void throughTheWindow();

private:
    // The output each path must leave; no entry for a path that must fail.
    void checkOutputs();

    QTemporaryDir m_dir;
    QStringList m_paths;
    QHash<QString, QByteArray> m_expected;
};

void TestBigRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A few distinct PDFs, copied under many names: drawing is the slow part.
    QList<QByteArray> pdfs;
    QList<QByteArray> pdfOutputs;
    for (int k = 0; k < 4; ++k) {
        const QString path = m_dir.filePath(QString("template%1.pdf").arg(k));
        QVERIFY(testdocs::writePdf(path, {QString("PDF %1, page one").arg(k), "page two"}));
        pdfs << testdocs::readFile(path);
        QVERIFY(QFile::remove(path));
        const std::optional<QString> text = convert_pdf_data_to_txt(pdfs.last());
        QVERIFY(text && text->contains(QString("PDF %1, page one").arg(k)));
        pdfOutputs << text->toUtf8() + '\n';
    }
    QByteArray sound;
    {
        const QString path = m_dir.filePath("template.docx");
        QVERIFY(testdocs::writeDocx(path, testdocs::paragraphs({"x"})));
        sound = testdocs::readFile(path);
        QVERIFY(QFile::remove(path));
    }
    const QByteArray noise = testdocs::randomBytes(4096, 1000);

    for (int f = 0; f < folderCount; ++f)
        QVERIFY(QDir(m_dir.path()).mkdir(QString("folder %1").arg(f)));
    for (int i = 0; i < fileCount; ++i) {
        const QString base = m_dir.filePath(
            QString("folder %1/file %2").arg(i % folderCount).arg(i, 4, 10, QChar('0')));
        QString path;
        if (i % 10 == 9) {
            // The hostile tenth, a different kind each time round.
            switch ((i / 10) % 10) {
            case 0: // truncated
                path = base + ".docx";
                QVERIFY(testdocs::writeFile(path, sound.left(sound.size() / 2)));
                break;
            case 1: // empty
                path = base + ".pdf";
                QVERIFY(testdocs::writeFile(path, QByteArray()));
                break;
            case 2: // random bytes
                path = base + ".docx";
                QVERIFY(testdocs::writeFile(path, noise));
                break;
            case 3: // a text file
                path = base + ".pdf";
                QVERIFY(testdocs::writeFile(path, "plain text\n"));
                break;
            case 4: // no main part
                path = base + ".docx";
                QVERIFY(testdocs::writeZip(path, {{"[Content_Types].xml", "<Types/>"}}));
                break;
            case 5: // malformed XML
                path = base + ".docx";
                QVERIFY(testdocs::writeDocx(path, "<w:p><w:r><w:t>unclosed</w:r></w:p>"));
                break;
            case 6: // dangling link
                path = base + ".pdf";
                QVERIFY(QFile::link(base + " target.pdf", path));
                break;
            case 7: // a folder
                path = base + ".docx";
                QVERIFY(QDir().mkdir(path));
                break;
            case 8: // missing
                path = base + ".pdf";
                break;
            default: // of no kind read (the content decides: a DOCX named .odt is read)
                path = base + ".odt";
                QVERIFY(testdocs::writeFile(path, "neither PDF nor DOCX\n"));
                break;
            }
        } else if (i % 10 == 0) {
            path = base + ".PDF";
            QVERIFY(testdocs::writeFile(path, pdfs.at((i / 10) % pdfs.size())));
            m_expected.insert(path, pdfOutputs.at((i / 10) % pdfs.size()));
        } else {
            path = base + ".docx";
            const QStringList lines = {QString("Text of file %1").arg(i),
                                       QString::fromUtf8("ünïcödé 表 %1").arg(i)};
            QVERIFY(testdocs::writeDocx(path, testdocs::paragraphs(lines)));
            m_expected.insert(path, lines.join('\n').toUtf8() + '\n');
        }
        m_paths << path;
    }
    QCOMPARE(m_expected.size(), fileCount - fileCount / 10);
}

void TestBigRun::checkOutputs()
{
    for (const QString &path : qAsConst(m_paths)) {
        const QString output = outputPath(path);
        if (m_expected.contains(path))
            QCOMPARE(testdocs::readFile(output), m_expected.value(path));
        else
            QVERIFY2(!QFileInfo::exists(output), qPrintable(output));
    }
}

void TestBigRun::throughTheWorker()
{
    const testrun::Run run = testrun::runConversion(m_paths);
    QVERIFY(run.inOrder);
    QCOMPARE(run.processed, m_paths);
    QCOMPARE(run.results.size(), m_paths.size());
    int failures = 0;
    for (int i = 0; i < m_paths.size(); ++i) {
        const QString &path = m_paths.at(i);
        const bool sound = m_expected.contains(path);
        QCOMPARE(resultRow(run.results.at(i)), resultRow(path, outputPath(path), sound));
        if (run.results.at(i).status == ConversionResult::Status::Failed)
            ++failures;
    }
    QCOMPARE(failures, fileCount / 10);
    checkOutputs();
}

void TestBigRun::throughTheWindow()
{
    // The real window, offscreen. A timer on the GUI thread records the longest time the
    // event loop was kept from it while the rows arrived: printed, not asserted.
    MainWindow window;
    const WindowParts parts(&window);
    window.show();
    parts.listWidgetFileview->addFiles(m_paths);
    const QStringList order = parts.listWidgetFileview->getFileNames();
    QCOMPARE(order.size(), m_paths.size());

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    int rowsAtWorst = 0;
    QTimer probe;
    probe.setInterval(10);
    connect(&probe, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            rowsAtWorst = parts.tableWidgetResults->rowCount();
        }
        last = now;
    });
    clock.start();
    probe.start();
    parts.pushButtonStart->click();
    WorkThread *worker = window.currentWorker();
    QVERIFY(worker);
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    if (!worker->isFinished())
        loop.exec();
    probe.stop();
    QVERIFY2(worker->isFinished(), "the run did not end");
    QTRY_VERIFY(parts.pushButtonStart->isEnabled());
    qInfo("worst event-loop gap: %lld ms (ended with %d rows shown; run took %lld ms)", worst,
          rowsAtWorst, clock.elapsed());

    QCOMPARE(parts.tableWidgetResults->rowCount(), order.size());
    for (int row = 0; row < order.size(); ++row) {
        const QString &path = order.at(row);
        const QStringList expected = resultRow(path, outputPath(path), m_expected.contains(path));
        for (int column = 0; column < 3; ++column) {
            const QTableWidgetItem *item = parts.tableWidgetResults->item(row, column);
            QVERIFY(item);
            QCOMPARE(item->text(), expected.at(column));
        }
    }
    checkOutputs();
}

QTEST_MAIN(TestBigRun)
#include "tst_bigrun.moc"
