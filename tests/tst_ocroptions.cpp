// The window's Options menu: where it sits, its defaults, the choices kept between
// sessions, and that a run started from the window reads scanned pages only when asked.
#include "mainwindow.h"
#include "ocroptionsmenu.h"
#include "outputoptions.h"
#include "testdocs.h"
#include "windowparts.h"

#include <QtTest>

#include <QPainter>
#include <QPdfWriter>

namespace {

// Drives the OCR and output menus through their actions and reads back the options they would hand
// to a conversion. Helpers find entries by text or by the language code in their data, and draw a
// page that holds a picture alone. A choice passes from one menu object to the next through the
// settings, which init clears before each test, so a second object in the same test stands for the
// next session. One test goes further and runs conversions from the main window, then reads the
// file they write.
QStringList titles(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions)
        texts << action->text();
    return texts;
}

// Matches the code in the action's data, since the visible text is a name such as "German (deu)".
// Gives null for a code the menu does not offer, and callers use the result at once, so ask only
// for codes given to that menu.
QAction *languageAction(const OcrOptionsMenu &menu, const QString &code)
{
    for (QAction *action : menu.languagesMenu()->actions()) {
        if (action->data().toString() == code)
            return action;
    }
    return nullptr;
}

// A page that is only a picture of a line of text, as a scanner gives it.
bool writeScan(const QString &path, const QString &line)
{
    QImage scan(1240, 1754, QImage::Format_Grayscale8); // A4 at 150 dpi
    // A new QImage has uninitialised pixels, so the paper must be filled before the text is drawn.
    scan.fill(Qt::white);
    QPainter imagePainter(&scan);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels, so the size does not hang on the picture's own resolution: 40 pixels at 150
    // dpi print as 40 * 72 / 150 = 19.2 points.
    font.setPixelSize(40);
    imagePainter.setFont(font);
    imagePainter.drawText(150, 300, line);
    imagePainter.end();
    return testdocs::drawPdf(path, 12, [&scan](QPdfWriter &writer, QPainter &painter) {
        painter.drawImage(
            QRectF(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size()), scan);
    });
}

} // namespace

class TestOcrOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void menuSitsAfterFile();
    void choicesAreRemembered();
    void lastLanguageStaysChecked();
    void languagesMenuStaysOpenWhileTicking();
    void runUsesTheChoices();
    void outputFormIsRemembered();

private:
    // A member, because QTemporaryDir deletes its folder when destroyed and every test needs the
    // settings.
    QTemporaryDir m_settings;
};

void TestOcrOptions::initTestCase()
{
    // Must come before init runs, whose clear() would otherwise empty the settings the process
    // uses by default.
    useTestSettings(m_settings.path());
}

void TestOcrOptions::init()
{
    QSettings().clear(); // a first start
}

void TestOcrOptions::menuSitsAfterFile()
{
    MainWindow window;
    const WindowParts parts(&window);
    QCOMPARE(titles(parts.menubar->actions()), QStringList({"&File", "&Options", "&Help"}));
    auto *menu = window.findChild<OcrOptionsMenu *>("menuOptions");
    QVERIFY(menu);
    // A separator has no text, so each empty string here stands for one.
    QCOMPARE(titles(menu->actions()),
             QStringList({"Read scanned pages (&OCR)", "OCR &Languages", "", "O&utput", "",
                          "Save texts &beside each document", "Save texts in one &folder…", "",
                          "&Skip documents whose text is up to date"}));
    QVERIFY(menu->ocrAction()->isCheckable());
    QVERIFY(menu->ocrAction()->isChecked());
    const ConversionOptions options = menu->conversionOptions();
    QCOMPARE(options.ocr, OcrMode::Auto);
    QCOMPARE(options.ocrLanguages, QString("eng"));
}

void TestOcrOptions::choicesAreRemembered()
{
    const QStringList installed = {"deu", "eng", "fra"};
    {
        OcrOptionsMenu menu(installed, nullptr);
        QCOMPARE(titles(menu.languagesMenu()->actions()),
                 QStringList({"German (deu)", "English (eng)", "French (fra)"}));
        QVERIFY(languageAction(menu, "eng")->isChecked());
        QVERIFY(!languageAction(menu, "deu")->isChecked());
        menu.ocrAction()->trigger();
        languageAction(menu, "fra")->trigger();
        languageAction(menu, "deu")->trigger();
        // French was ticked before German: the codes are joined in the menu's order, not in the
        // order of ticking.
        QCOMPARE(menu.conversionOptions().ocrLanguages, QString("deu+eng+fra"));
        languageAction(menu, "eng")->trigger();
    }
    // The next session: the same choices; a model no longer installed is not offered,
    // and comes back checked with its model.
    {
        OcrOptionsMenu menu({"deu", "eng"}, nullptr);
        QVERIFY(!menu.ocrAction()->isChecked());
        const ConversionOptions options = menu.conversionOptions();
        QCOMPARE(options.ocr, OcrMode::Off);
        QCOMPARE(options.ocrLanguages, QString("deu"));
        // This menu cannot show French, yet ticking English must not drop it from the stored
        // choice: the third session expects all three.
        languageAction(menu, "eng")->trigger();
    }
    OcrOptionsMenu menu(installed, nullptr);
    QCOMPARE(menu.conversionOptions().ocrLanguages, QString("deu+eng+fra"));
}

void TestOcrOptions::languagesMenuStaysOpenWhileTicking()
{
    OcrOptionsMenu menu({"deu", "eng", "xyz"}, nullptr);
    QMenu *languages = menu.languagesMenu();
    // A code without a known name shows as the code.
    QCOMPARE(titles(languages->actions()), QStringList({"German (deu)", "English (eng)", "xyz"}));
    languages->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(languages));
    for (const char *code : {"deu", "xyz"}) {
        QAction *action = languageAction(menu, code);
        QTest::mouseClick(languages, Qt::LeftButton, {},
                          languages->actionGeometry(action).center());
        QVERIFY(action->isChecked());
        QVERIFY(languages->isVisible());
    }
    QCOMPARE(menu.conversionOptions().ocrLanguages, QString("deu+eng+xyz"));
    // The keyboard ticks without closing too.
    languages->setActiveAction(languageAction(menu, "eng"));
    // English starts ticked, so Return unticks it. German and xyz are still ticked, so the rule
    // that keeps the last language does not step in.
    QTest::keyClick(languages, Qt::Key_Return);
    QVERIFY(!languageAction(menu, "eng")->isChecked());
    QVERIFY(languages->isVisible());
    QTest::keyClick(languages, Qt::Key_Escape);
    QVERIFY(!languages->isVisible());
}

void TestOcrOptions::lastLanguageStaysChecked()
{
    OcrOptionsMenu menu({"deu", "eng"}, nullptr);
    // English is the only language ticked, so this trigger would leave none; the menu has to put
    // the tick back.
    languageAction(menu, "eng")->trigger();
    QVERIFY(languageAction(menu, "eng")->isChecked());
    QCOMPARE(menu.conversionOptions().ocrLanguages, QString("eng"));
}

void TestOcrOptions::runUsesTheChoices()
{
    QTemporaryDir dir;
    const QString scan = dir.filePath("scan.pdf");
    QVERIFY(writeScan(scan, "Northern harbour report"));
    const QString output = dir.filePath("txt/scan.txt");

    MainWindow window;
    const WindowParts parts(&window);
    auto *menu = window.findChild<OcrOptionsMenu *>("menuOptions");
    QVERIFY(menu);
    // The first pass runs with the default, OCR on; the trigger at the end of the body switches it
    // off for the second, which must replace the text at the same path.
    for (const bool ocr : {true, false}) {
        QCOMPARE(menu->ocrAction()->isChecked(), ocr);
        parts.listWidgetFileview->addFiles({scan});
        parts.pushButtonStart->click();
        QTRY_COMPARE_WITH_TIMEOUT(parts.tableWidgetResults->rowCount(), 1, 60000);
        // The button is enabled again once the run is over, so the output is read only after this.
        QTRY_VERIFY(parts.pushButtonStart->isEnabled());
        const QString text = QString::fromUtf8(testdocs::readFile(output));
        QCOMPARE(text.contains("harbour", Qt::CaseInsensitive), ocr);
        menu->ocrAction()->trigger();
    }
}

// The form of the texts is a choice of one, kept between sessions like the OCR choice,
// and the extension of every planned output follows it.
void TestOcrOptions::outputFormIsRemembered()
{
    const auto ask = [](const QString &) { return QString(); };
    {
        QMenu menu;
        OutputOptions output(&menu, ask);
        QCOMPARE(titles(output.formMenu()->actions()),
                 QStringList({"&Text", "&Markdown", "&JSON"}));
        QCOMPARE(output.form(), OutputForm::Text);
        QCOMPARE(output.jobs({"/d/a.docx"}, {}).constFirst().outputPath, QString("/d/txt/a.txt"));
        output.formAction(OutputForm::Markdown)->trigger();
        // The second trigger must also take the tick from Markdown, as one form holds at a time.
        output.formAction(OutputForm::Json)->trigger();
        QVERIFY(!output.formAction(OutputForm::Markdown)->isChecked());
    }
    QMenu menu;
    OutputOptions output(&menu, ask);
    QCOMPARE(output.form(), OutputForm::Json);
    QCOMPARE(output.conversionOptions(ConversionOptions()).form, OutputForm::Json);
    // The collision rule holds in the form's names too.
    const QVector<ConversionJob> jobs = output.jobs({"/d/a.docx", "/d/a.pdf"}, {});
    // Both documents would become a.json; the first keeps that name and the second keeps its own
    // extension inside it.
    QCOMPARE(jobs.at(0).outputPath, QString("/d/txt/a.json"));
    QCOMPARE(jobs.at(1).outputPath, QString("/d/txt/a.pdf.json"));
}

QTEST_MAIN(TestOcrOptions)
#include "tst_ocroptions.moc"
