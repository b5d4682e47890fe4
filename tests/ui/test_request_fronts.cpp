// One conversion asked of the command line and of the window (with its settings dialog)
// writes the same bytes: both fronts fill the same request and run its steps.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "Form1.h"
#include "ksRadioGroup.h"
#include "ksScriptedDesktop.h"
#include "ksShell.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// What a test does in the settings dialog before it presses OK.
using TksDialogEdits = std::function<void(QWidget* dialog)>;

}  // namespace

Q_DECLARE_METATYPE(TksDialogEdits)

class TestRequestFronts : public QObject {
  Q_OBJECT

 private slots:
  void sameOutputThroughBothFronts_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("version");  // the window's radio item; -1 keeps the source's
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<TksDialogEdits>("edits");  // empty: no settings dialog
    QTest::newRow("version kept") << "pdfjs_clippath.pdf" << -1 << QStringList() << TksDialogEdits();
    // Features 1.3 does not know are warnings on both fronts; the bytes stay the same.
    QTest::newRow("older version with findings")
        << "pdf20ex_PDF_2.0_UTF-8_string_and_annotation.pdf" << 3 << QStringList{"--pdf-version=1.3"}
        << TksDialogEdits();
    // The dialog compresses with Flate at the fastest level unless changed; a transition
    // shows one page at a time, so it picks the single-page layout.
    QTest::newRow("settings dialog")
        << "pdfjs_clippath.pdf" << 4
        << QStringList{"--pdf-version=1.4",     "--title=Отчёт",        "--transition=dissolve",
                       "--page-layout=single-page", "--viewer-prefs=fit-window", "--compress=flate",
                       "--compression-level=1"}
        << TksDialogEdits([](QWidget* dialog) {
             dialog->findChild<QLineEdit*>(QStringLiteral("edtTitle"))->setText(QStringLiteral("Отчёт"));
             dialog->findChild<QComboBox*>(QStringLiteral("cbPageTransitionEffect"))->setCurrentIndex(13);
             dialog->findChild<QListWidget*>(QStringLiteral("chklstViewerPreferences"))
                 ->item(3)
                 ->setCheckState(Qt::Checked);
           });
  }

  void sameOutputThroughBothFronts() {
    QFETCH(QString, source);
    QFETCH(int, version);
    QFETCH(QStringList, options);
    QFETCH(TksDialogEdits, edits);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = QStringLiteral(PW_CORPUS_DIR "/") + source;
    const QString byCli = dir.filePath(QStringLiteral("cli.pdf"));
    const QString byWindow = dir.filePath(QStringLiteral("window.pdf"));

    std::string command = ksshell::Quote(PW_CONVERT_EXE) + " --quiet";
    for (const QString& option : options) command += " " + ksshell::Quote(option.toStdString());
    command += " " + ksshell::Quote(input.toStdString()) + " " + ksshell::Quote(byCli.toStdString());
    const ksshell::RunResult cli = ksshell::Shell(command);
    QVERIFY2(cli.status == 0 || cli.status == 3, command.c_str());

    TksScriptedDesktop desktop;
    TForm1 form(&desktop);
    form.show();
    form.UseArguments({input, byWindow});
    if (version >= 0)
      QTest::mouseClick(form.findChild<TksRadioGroup*>(QStringLiteral("RadioGroup1"))->Buttons()[version],
                        Qt::LeftButton);
    if (edits) {
      form.findChild<QCheckBox*>(QStringLiteral("chkShowSettings"))->click();
      QTimer::singleShot(0, [&edits] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        edits(modal);
        QTest::keyClick(modal, Qt::Key_Return);
      });
    }
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    for (const auto& shown : desktop.shown) QCOMPARE(shown.kind, QStringLiteral("message"));

    const QByteArray written = ReadAll(byWindow);
    QVERIFY(!written.isEmpty());
    QVERIFY(written == ReadAll(byCli));
  }
};

QTEST_MAIN(TestRequestFronts)
#include "test_request_fronts.moc"
