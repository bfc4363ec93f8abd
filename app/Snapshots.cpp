/*
 * Writes a snapshot in up to four files, full-size and small as BMP and JPG, each only when both
 * its size and its format are switched on in the settings, and returns the folder used. A file
 * that cannot be written brings a warning, and the others are still tried.
 */
#include "Snapshots.h"

#include "core/MainSettings.h"
#include "core/OutputNaming.h"
#include "core/ShellServices.h"

namespace tarnel {

std::string SaveSnapshotPictures(const QImage& full, const QImage& small, TMainSettings& settings,
                                 TShellServices& services) {
    // The lambda lets a fallback folder be stored back as the snapshot folder.
    std::string folder = FolderOrDefault(
        settings.SnapshotFolder(),
        [&settings](const std::string& fallback) { settings.SetSnapshotFolder(fallback); }, services);
    const bool fullSize = settings.SnapFullSize();
    const bool smallSize = settings.SnapSmallSize();
    const bool bmp = settings.SnapBmp();
    const bool jpg = settings.SnapJpg();
    const int quality = settings.JpegQuality();
    const auto save = [&](bool wanted, const QImage& picture, const char* name, const char* format) {
        if (!wanted)
            return;
        // The name is appended without a separator, so the folder must already end with one.
        const QString path = QString::fromStdString(folder) + name;
        // Only JPG gets the quality setting; -1 leaves BMP at Qt's default.
        if (!picture.save(path, format, std::string_view(format) == "JPG" ? quality : -1))
            services.ShowMessage("Cannot write " + path.toStdString(), "Warning", TMessageIcon::Warning);
    };
    save(fullSize && bmp, full, "Snapshot_full.bmp", "BMP");
    save(smallSize && bmp, small, "Snapshot_small.bmp", "BMP");
    save(fullSize && jpg, full, "Snapshot_full.jpg", "JPG");
    save(smallSize && jpg, small, "Snapshot_small.jpg", "JPG");
    return folder;
}

} // namespace tarnel
