/*
 * Writes small tar archives with chosen members and compression, lists the members of a made-up
 * Proton build, and hashes files, so that unpacking code can be tested without a download. Members
 * can be links, devices and pipes as well as files, because they are only described in archive
 * headers and not created on disk. A failing libarchive call becomes an exception, and the owning
 * pointers free the handles on the way out.
 */
#include "support/archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <QCryptographicHash>
#include <QFile>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace testing_support {

namespace {

// Lets unique_ptr release the handle when a check throws halfway. The result of the free call is
// ignored here, so the normal path closes the archive itself first.
struct WriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's status codes fall as they get worse, so a warning passes and anything below it
// throws. The message is read from the writer, which therefore must still be alive.
void check(struct archive* writer, int status) {
    if (status < ARCHIVE_WARN) throw std::runtime_error(std::string("libarchive: ") + archive_error_string(writer));
}

}  // namespace

void write_archive(const fs::path& path, const std::vector<ArchiveMember>& members, Compression compression) {
    std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
    // Format and compression have to be set before the file is opened.
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
    switch (compression) {
        case Compression::gzip: check(writer.get(), archive_write_add_filter_gzip(writer.get())); break;
        case Compression::xz: check(writer.get(), archive_write_add_filter_xz(writer.get())); break;
        case Compression::zstd: check(writer.get(), archive_write_add_filter_zstd(writer.get())); break;
    }
    check(writer.get(), archive_write_open_filename(writer.get(), path.c_str()));
    for (const auto& member : members) {
        std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), member.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(member.mode));
        switch (member.kind) {
            case ArchiveMember::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // The size goes into the header, so it must be known before any data is written.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.data.size()));
                break;
            case ArchiveMember::Kind::folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
            case ArchiveMember::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), member.target.c_str());
                break;
            case ArchiveMember::Kind::hardlink:
                // A hard link is a regular file that names an earlier member and has no data of
                // its own. Its target is a path inside the archive.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), member.target.c_str());
                break;
            case ArchiveMember::Kind::char_device:
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                // Device 1:3 is /dev/null on Linux. Recording it needs no special rights, since no
                // device node is made.
                archive_entry_set_rdev(entry.get(), makedev(1, 3));
                break;
            case ArchiveMember::Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
        }
        check(writer.get(), archive_write_header(writer.get(), entry.get()));
        if (member.kind == ArchiveMember::Kind::file && !member.data.empty()) {
            // Returns a byte count or a negative number instead of a plain status, so a failure is
            // passed on as a fatal one to make the check throw.
            if (archive_write_data(writer.get(), member.data.data(), member.data.size()) < 0) check(writer.get(), ARCHIVE_FATAL);
        }
    }
    // Closing writes out what is still buffered, so a full disk may show up only here. Leaving it
    // to the pointer would lose that error.
    check(writer.get(), archive_write_close(writer.get()));
}

// The order matters for the hard link, whose target comes two members before it. That target is
// written from the archive's root, while the symbolic links are relative to their own folder. An
// empty display name falls back to the build's name.
std::vector<ArchiveMember> proton_build_members(const std::string& name, const std::string& display) {
    using Kind = ArchiveMember::Kind;
    const std::string shown = display.empty() ? name : display;
    const std::string manifest = "\"compatibilitytools\"\n{\n  \"compat_tools\"\n  {\n    \"" + name +
                                 "\"\n    {\n      \"install_path\" \".\"\n      \"display_name\" \"" + shown +
                                 "\"\n      \"from_oslist\" \"windows\"\n      \"to_oslist\" \"linux\"\n    }\n  }\n}\n";
    return {
        {name, Kind::folder, "", "", 0755},
        {name + "/proton", Kind::file, "#!/usr/bin/env python3\nprint('proton')\n", "", 0755},
        {name + "/compatibilitytool.vdf", Kind::file, manifest, "", 0644},
        {name + "/version", Kind::file, "1 " + name + "\n", "", 0644},
        {name + "/files", Kind::folder, "", "", 0755},
        {name + "/files/lib", Kind::folder, "", "", 0755},
        {name + "/files/lib/libfake.so.1", Kind::file, std::string(4096, 'L'), "", 0644},
        {name + "/files/lib/libfake.so", Kind::symlink, "", "libfake.so.1", 0777},
        {name + "/files/lib/libsame.so", Kind::hardlink, "", name + "/files/lib/libfake.so.1", 0644},
        {name + "/files/version", Kind::symlink, "", "../version", 0777},
    };
}

// Gives 128 lower-case hex digits. The whole file is read into memory, which suits small fixtures.
std::string sha512_file(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.string());
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha512).toHex().toStdString();
}

}  // namespace testing_support
