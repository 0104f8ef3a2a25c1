// fsync_eio_fs.cc: a file system in memory, mounted through FUSE, whose
// files take writes but fail every fsync with EIO, as a disk that loses
// its data on the way does. Usage: fsync_eio_fs MOUNTPOINT; it serves in
// the foreground, single-threaded, until the folder is unmounted. Writes
// one byte on standard output once mounted.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Serves a one-folder file system from a map in memory: the callbacks that need a file look its
// path up in nodes, work on the shared Node and return 0, a byte count or a negated errno. Writes
// and closes succeed and the data can be read back, so a program sees the failure at fsync. main
// enters the root in nodes before mounting, and the single-threaded loop lets the callbacks use
// the map without a lock.
struct Node {
  mode_t mode = 0;
  std::string data;
};

// Every file by its path ("/" the root folder; one folder, no subfolders);
// hard links share their node.
std::map<std::string, std::shared_ptr<Node>> nodes;

Node* Find(const char* path) {
  auto it = nodes.find(path);
  return it == nodes.end() ? nullptr : it->second.get();
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  st->st_mode = n->mode;
  // Each name of a file holds one reference to its node, so use_count is the link count: 2 after
  // one Link.
  st->st_nlink = S_ISDIR(n->mode) ? 2 : static_cast<nlink_t>(nodes.at(path).use_count());
  st->st_size = static_cast<off_t>(n->data.size());
  st->st_uid = getuid();
  st->st_gid = getgid();
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
  fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
  // The keys are full paths, so + 1 drops the leading slash. Offset 0 for each entry hands over
  // the whole listing in one call.
  for (const auto& [name, node] : nodes)
    if (name != "/") fill(buf, name.c_str() + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info*) {
  if (Find(path) != nullptr) return -EEXIST;
  nodes[path] = std::make_shared<Node>(Node{S_IFREG | (mode & 07777), ""});
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  if ((fi->flags & O_TRUNC) != 0) n->data.clear();
  return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*) {
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  const auto at = static_cast<std::size_t>(offset);
  // Must come before the subtraction, which would wrap for an offset past the end. Offset 8 in 10
  // bytes with size 4 reads 2.
  if (at >= n->data.size()) return 0;
  const std::size_t count = std::min(size, n->data.size() - at);
  std::memcpy(buf, n->data.data() + at, count);
  return static_cast<int>(count);
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info*) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  const auto at = static_cast<std::size_t>(offset);
  // Grows the file but never shrinks it: 2 bytes at offset 5 of a 3-byte file make it 7 long, with
  // bytes 3 and 4 zero.
  if (n->data.size() < at + size) n->data.resize(at + size);
  std::memcpy(n->data.data() + at, buf, size);
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  n->data.resize(static_cast<std::size_t>(size));
  return 0;
}

int Chmod(const char* path, mode_t mode, fuse_file_info*) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  // The type bits are kept, since GetAttr tells a folder from a file by them.
  n->mode = (n->mode & S_IFMT) | (mode & 07777);
  return 0;
}

// Accepted but not stored; GetAttr goes on reporting the server's own user and group.
int Chown(const char* path, uid_t, gid_t, fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int Utimens(const char* path, const timespec*, fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int Unlink(const char* path) { return nodes.erase(path) == 1 ? 0 : -ENOENT; }

int Rename(const char* from, const char* to, unsigned int) {
  auto it = nodes.find(from);
  if (it == nodes.end()) return -ENOENT;
  // This reference keeps the node alive across the erase. Assigning to a name already present
  // drops that name's hold on its old node.
  std::shared_ptr<Node> moved = it->second;
  nodes.erase(it);
  nodes[to] = moved;
  return 0;
}

int Link(const char* from, const char* to) {
  auto it = nodes.find(from);
  if (it == nodes.end()) return -ENOENT;
  if (nodes.count(to) != 0) return -EEXIST;
  nodes[to] = it->second;
  return 0;
}

int Fsync(const char*, int, fuse_file_info*) { return -EIO; }

int Flush(const char*, fuse_file_info*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  nodes["/"] = std::make_shared<Node>(Node{S_IFDIR | 0755, ""});
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.utimens = Utimens;
  ops.unlink = Unlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.fsync = Fsync;
  ops.flush = Flush;
  char name[] = "fsync_eio_fs";
  char* args[] = {name, nullptr};
  fuse_args fargs = FUSE_ARGS_INIT(1, args);
  fuse* fs = fuse_new(&fargs, &ops, sizeof ops, nullptr);
  if (fs == nullptr || fuse_mount(fs, argv[1]) != 0) return 1;
  // Sent after the mount, so that whoever started the program can wait for the byte before using
  // the folder.
  if (write(STDOUT_FILENO, "m", 1) != 1) return 1;
  int status = fuse_loop(fs);
  fuse_unmount(fs);
  fuse_destroy(fs);
  return status == 0 ? 0 : 1;
}
