// bench_baseline: what the conversion costs without any conversion, for
// the benchmark to compare against. It reads every input byte once and
// writes every output byte once with the calls the conversion cannot do
// without, and parses nothing.
//
//   bench_baseline rewrite LIST   each file named in LIST (one host path a
//                                 line, then a TAB and the size of its
//                                 rewritten form, or a TAB and "-" for a
//                                 file that is only read) is read whole
//                                 under a shared lock; a rewritten one is
//                                 then written back by the safe replacement
//                                 the converter uses: exclusive lock,
//                                 temporary file in the same directory,
//                                 fsync, rename, directory fsync, with that
//                                 many bytes (the bytes read, repeated or
//                                 cut), as the conversion writes its new
//                                 layout.
//   bench_baseline users DIR      the user phase in DIR (the host form of
//                                 DATA\USER): the two renames, the name list
//                                 read whole and written whole, and per user
//                                 one locked open, the record count asked
//                                 of the open file, read at the record's
//                                 offset and close of the old file, one
//                                 locked open, write at the record's slot
//                                 and close of the new; with the phase's
//                                 flushes: the directory after each rename,
//                                 the new name list once written, the new
//                                 user file after its last record and the
//                                 directory after it.
// Several commands may follow one another in one run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_baseline: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The whole-file open-file-description lock the converter takes.
void lock(int fd, short type, const std::string& path) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) die("lock " + path);
}

int open_locked(const std::string& path, int flags, short type) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) die("open " + path);
    lock(fd, type, path);
    return fd;
}

void write_all(int fd, const char* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die("write " + path);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

std::string read_whole(const std::string& path) {
    int fd = open_locked(path, O_RDONLY, F_RDLCK);
    struct stat st;
    if (::fstat(fd, &st) != 0) die("stat " + path);
    std::string buf(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) die("read " + path);
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return buf;
}

void replace_file(const std::string& path, const std::string& content) {
    int fd = open_locked(path, O_WRONLY, F_WRLCK);
    std::string dir = path.substr(0, path.rfind('/'));
    if (dir.empty()) dir = "/";
    std::string tmp = dir + "/~1ato1b." + std::to_string(::getpid()) + ".0";
    int t = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (t < 0) die("create " + tmp);
    write_all(t, content.data(), content.size(), tmp);
    struct stat st;
    if (::fstat(fd, &st) != 0) die("stat " + path);
    if (::fchmod(t, st.st_mode & 07777) != 0) die("chmod " + tmp);
    if (::fsync(t) != 0) die("fsync " + tmp);
    if (::close(t) != 0) die("close " + tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) die("rename " + tmp);
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    ::close(fd);
}

void rewrite(const char* list) {
    std::ifstream in(list);
    if (!in) die(std::string("open ") + list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::size_t tab = line.find('\t');
        std::string path = line.substr(0, tab);
        std::string content = read_whole(path);
        std::string size_text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (size_text == "-") continue;
        if (!size_text.empty()) {
            std::size_t size = std::stoull(size_text);
            std::string out;
            out.reserve(size);
            while (out.size() < size && !content.empty())
                out.append(content, 0, std::min(content.size(), size - out.size()));
            out.resize(size, ' ');
            content.swap(out);
        }
        std::printf("%s\n", path.c_str());
        replace_file(path, content);
    }
}

long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

// The length of an open file by the cheapest look there is: no path to
// walk, and the size only.
long open_file_size(int fd, const std::string& path) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &sx) != 0) die("size " + path);
    return static_cast<long>(sx.stx_size);
}

void rename_noreplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        die("rename " + from);
}

void pread_all(int fd, char* p, std::size_t n, off_t at, const std::string& path) {
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) die("read " + path);
        p += got;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
}

void pwrite_all(int fd, const char* p, std::size_t n, off_t at, const std::string& path) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die("write " + path);
        p += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
}

void flush_dir(const std::string& dir) {
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || ::fsync(d) != 0) die("fsync " + dir);
    ::close(d);
}

void users(const std::string& dir) {
    const std::string name_dat = dir + "/NAME.DAT", name_v1a = dir + "/NAME.V1A";
    const std::string user_dat = dir + "/USER.DAT", user_v1a = dir + "/USER.V1A";

    rename_noreplace(name_dat, name_v1a);
    flush_dir(dir);
    std::string names = read_whole(name_v1a);
    int new_names = open_locked(name_dat, O_WRONLY | O_CREAT, F_WRLCK);
    std::printf("%s\r\n", name_dat.c_str());
    std::string lines;
    lines.reserve((names.size() + 31) / 32 * 27);
    for (std::size_t off = 0; off < names.size(); off += 32) {
        lines.append(names, off, std::min<std::size_t>(25, names.size() - off));
        lines.resize((off / 32 + 1) * 27 - 2, ' ');
        lines += "\r\n";
    }
    write_all(new_names, lines.data(), lines.size(), name_dat);
    if (::fsync(new_names) != 0) die("fsync " + name_dat);
    ::close(new_names);

    rename_noreplace(user_dat, user_v1a);
    flush_dir(dir);
    std::printf("%s\r\n", user_dat.c_str());
    long count = file_size(user_v1a) / 448;
    char rec[834];
    std::memset(rec, 3, sizeof rec);
    for (long i = 1; i <= count; ++i) {
        // The record count is asked for again by every read, of the file
        // just opened.
        int in = open_locked(user_v1a, O_RDONLY, F_RDLCK);
        if (open_file_size(in, user_v1a) / 448 < i) die("count " + user_v1a);
        pread_all(in, rec, 448, (i - 1) * 448, user_v1a);
        ::close(in);
        std::printf("%-4ld %.25s\r\n", i, rec);

        int out = open_locked(user_dat, O_WRONLY | O_CREAT, F_WRLCK);
        pwrite_all(out, rec, sizeof rec, (i - 1) * 834, user_dat);
        ::close(out);
    }
    if (count > 0) {
        int out = open_locked(user_dat, O_WRONLY, F_WRLCK);
        if (::fsync(out) != 0) die("fsync " + user_dat);
        ::close(out);
        flush_dir(dir);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_baseline {rewrite LIST | users DIR}...\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "rewrite") == 0) rewrite(argv[i + 1]);
        else if (std::strcmp(argv[i], "users") == 0) users(argv[i + 1]);
        else return 2;
    }
    return 0;
}
