// The desktop's shell services where they talk to the user.
#include "QtShellServices.h"

#include "AppTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <filesystem>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

// Offscreen there is no browser to start: the user is told so instead of a click doing nothing.
TEST(QtShellServicesTest, AnAddressWithoutABrowserSaysSo) {
    TQtShellServices services;
    QString shown;
    QObject context;
    const auto box = [] {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    };
    test::DoWhen(
        context, [&] { return box() != nullptr; },
        [&] {
            shown = box()->text();
            box()->accept();
        });
    services.OpenUrl("https://tarnel.example/help");
    EXPECT_EQ(shown, "No web browser could be started to open https://tarnel.example/help.");
}

// The desktop's opener starts but finds no browser (it exits with an error): that is said too, after
// the fact; an opener that succeeds says nothing.
TEST(QtShellServicesTest, AnOpenerThatFailsIsReported) {
    test::TempDir dir;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dir.Path().string()) + ":" + path);
    const auto fakeOpener = [&](int exitCode) {
        const fs::path opener = dir / "xdg-open";
        test::WriteTextFile(opener, "#!/bin/sh\nexit " + std::to_string(exitCode) + "\n");
        fs::permissions(opener, fs::perms::owner_all);
    };
    TQtShellServices services;
    QStringList shown;
    QObject context;
    const auto box = [] {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    };
    const auto answerBoxes = [&] {
        test::DoWhen(
            context, [&] { return box() != nullptr; },
            [&] {
                shown << box()->text();
                box()->accept();
            });
    };
    fakeOpener(4);
    answerBoxes();
    services.OpenUrl("https://tarnel.example/help");
    EXPECT_TRUE(test::WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"No web browser could be started to open https://tarnel.example/help."});

    fakeOpener(0);
    shown.clear();
    answerBoxes();
    services.OpenUrl("/tmp");
    EXPECT_FALSE(test::WaitUntil([&] { return !shown.isEmpty(); }, 1000)) << shown.join("").toStdString();
    qputenv("PATH", path);
}

// Several names typed at once: the one the filter hides (a text file) comes back too, so that the
// list can name it among the files it refuses.
TEST(QtShellServicesTest, EveryTypedNameComesBack) {
    test::TempDir dir;
    for (const char* name : {"a.mp3", "notes.txt"})
        test::WriteTextFile(dir / name, "x");
    TQtShellServices services;
    QObject context;
    const auto dialog = [] {
        return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    };
    test::DoWhen(
        context, [&] { return dialog() != nullptr; },
        [&] {
            QFileDialog& shown = *dialog();
            shown.setDirectory(QString::fromStdString(dir.Path().string()));
            shown.findChild<QLineEdit*>("fileNameEdit")->setText("\"a.mp3\" \"notes.txt\"");
            QMetaObject::invokeMethod(&shown, "accept");
        });
    const std::vector<std::string> chosen = services.ChooseFilesToOpen({{"Media files", "*.mp3"}});
    EXPECT_EQ(chosen, (std::vector<std::string>{(dir / "a.mp3").string(), (dir / "notes.txt").string()}));
}

} // namespace
} // namespace tarnel
