/*
 * Builds the menu's actions from the saved settings and turns their checked state into the jobs
 * and options of a run. The actions hold the choices themselves, apart from the folder, which
 * lives in m_folder, and the getters read them afresh on each call. A choice made in the menu goes
 * through save() and then changed(), so the settings are already written when a listener hears of
 * it. jobs() and conversionOptions() both ask form(), so they agree as long as the menu is not
 * touched between the two calls.
 */
#include "outputoptions.h"

#include "batchinputs.h"
#include "displaynames.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QSettings>

namespace {

// Saved choices are found by these keys alone: under a changed key the constructor would start
// from its defaults again.
const char oneFolderKey[] = "output/oneFolder";
const char folderKey[] = "output/folder";
const char skipKey[] = "output/skipUpToDate";
const char formKey[] = "output/form";

} // namespace

OutputOptions::OutputOptions(QMenu *menu, std::function<QString(const QString &start)> askFolder)
    : QObject(menu), m_askFolder(std::move(askFolder))
{
    const QSettings settings;
    m_folder = settings.value(QLatin1String(folderKey)).toString();
    // One folder counts only when a folder is known, because an empty outputFolder() means "beside
    // each document".
    const bool oneFolder =
        settings.value(QLatin1String(oneFolderKey), false).toBool() && !m_folder.isEmpty();

    menu->addSeparator();
    m_formMenu = menu->addMenu(tr("O&utput"));
    m_formMenu->setObjectName(QStringLiteral("menuOutputForm"));
    // A QActionGroup is exclusive by default: checking one form unchecks the one before.
    auto *forms = new QActionGroup(this);
    OutputForm chosen = OutputForm::Text;
    outputform::fromName(settings.value(QLatin1String(formKey)).toString(), &chosen);
    const std::pair<OutputForm, QString> titles[] = {{OutputForm::Text, tr("&Text")},
                                                     {OutputForm::Markdown, tr("&Markdown")},
                                                     {OutputForm::Json, tr("&JSON")}};
    for (const auto &[form, title] : titles) {
        QAction *action = m_formMenu->addAction(title);
        action->setObjectName(QStringLiteral("actionOutput_") + outputform::name(form));
        // The number kept here is how form() and formAction() get from an action back to its form.
        action->setData(int(form));
        action->setCheckable(true);
        action->setChecked(form == chosen);
        forms->addAction(action);
        // Changing the form toggles two actions but triggers one, so triggered saves and reports
        // once.
        connect(action, &QAction::triggered, this, [this] {
            save();
            emit changed();
        });
    }

    menu->addSeparator();
    auto *where = new QActionGroup(this);
    m_beside = menu->addAction(tr("Save texts &beside each document"));
    m_beside->setObjectName(QStringLiteral("actionTextsBeside"));
    m_oneFolder = menu->addAction(tr("Save texts in one &folder…"));
    m_oneFolder->setObjectName(QStringLiteral("actionTextsInOneFolder"));
    for (QAction *action : {m_beside, m_oneFolder}) {
        action->setCheckable(true);
        where->addAction(action);
    }
    (oneFolder ? m_oneFolder : m_beside)->setChecked(true);
    connect(m_beside, &QAction::triggered, this, [this] {
        save();
        emit changed();
    });
    // Clicking the action that is already checked in an exclusive group still emits triggered,
    // though not toggled; a second click reaches chooseFolder() only this way.
    connect(m_oneFolder, &QAction::triggered, this, &OutputOptions::chooseFolder);

    menu->addSeparator();
    m_skip = menu->addAction(tr("&Skip documents whose text is up to date"));
    m_skip->setObjectName(QStringLiteral("actionSkipUpToDate"));
    m_skip->setCheckable(true);
    m_skip->setChecked(settings.value(QLatin1String(skipKey), false).toBool());
    // Connected after setChecked(), so restoring the saved state neither saves nor reports a
    // change. save() reads the actions of all three groups, so they must exist before it can run.
    connect(m_skip, &QAction::toggled, this, [this] {
        save();
        emit changed();
    });
}

// Qt checks m_oneFolder before this runs. Cancelling with "/data/a" remembered therefore still
// switches the texts to "/data/a".
void OutputOptions::chooseFolder()
{
    // Chosen again, the action asks again: that is how the folder is changed.
    const QString answer = m_askFolder(m_folder);
    if (!answer.isEmpty())
        m_folder = QDir::cleanPath(QDir::fromNativeSeparators(answer));
    // Cancelled before any folder was chosen, the texts stay beside their documents.
    if (m_folder.isEmpty())
        m_beside->setChecked(true);
    save();
    emit changed();
}

QString OutputOptions::outputFolder() const
{
    return m_oneFolder->isChecked() ? m_folder : QString();
}

bool OutputOptions::skipUpToDate() const
{
    return m_skip->isChecked();
}

QAction *OutputOptions::formAction(OutputForm form) const
{
    for (QAction *action : m_formMenu->actions()) {
        if (action->data().toInt() == int(form))
            return action;
    }
    return nullptr;
}

OutputForm OutputOptions::form() const
{
    for (const QAction *action : m_formMenu->actions()) {
        if (action->isChecked())
            return outputform::fromNumber(action->data().toInt());
    }
    return OutputForm::Text;
}

QVector<ConversionJob> OutputOptions::jobs(const QStringList &paths,
                                           const QStringList &addedFrom) const
{
    QVector<BatchInput> inputs;
    inputs.reserve(paths.size());
    // The lists are matched by position. value() gives an empty string past the end of addedFrom,
    // where at() would need both lists to be equally long.
    for (int i = 0; i < paths.size(); ++i)
        inputs.append(BatchInput{paths.at(i), pathBelow(paths.at(i), addedFrom.value(i))});
    return planBatch(inputs, outputFolder(), Shard(), nullptr, form());
}

ConversionOptions OutputOptions::conversionOptions(ConversionOptions options) const
{
    // Only these two fields are set on the copy; whatever else the caller filled in, such as the
    // OCR choices, passes through.
    options.skipUpToDate = skipUpToDate();
    options.form = form();
    return options;
}

QString OutputOptions::whereTextsGo() const
{
    const QString folder = outputFolder();
    return folder.isEmpty() ? tr("Texts go to txt/ beside each document")
                            : tr("Texts go to %1").arg(QDir::toNativeSeparators(folder));
}

void OutputOptions::save() const
{
    QSettings settings;
    settings.setValue(QLatin1String(oneFolderKey), m_oneFolder->isChecked());
    // Stored even while texts go beside their documents, so that the next session's folder
    // question can start there.
    settings.setValue(QLatin1String(folderKey), m_folder);
    settings.setValue(QLatin1String(skipKey), m_skip->isChecked());
    settings.setValue(QLatin1String(formKey), outputform::name(form()));
}
