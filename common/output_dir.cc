#include "common/output_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/behaviour.h"
#include "common/file.h"
#include "common/retry.h"
#include "common/run_lock.h"
#include "common/stop_request.h"

namespace {

// Brings the directory `path` itself to the disk, so that renames into it last. Failures
// are not reported: the files themselves are already in place.
void sync_directory(const std::string& path) {
  const unique_fd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) fsync(dir.fd);
}

}  // namespace

output_dir::~output_dir() {
  output_dir_abandon(*this);
}

bool output_dir_lock(output_dir& out, const std::string& dir, std::string_view lock_name,
                     int wait_ms, void (*waiting)(const std::string& dir), output_failure& failed) {
  out.path = dir;
  out.temp_dir = dir + "/temp";
  // An output directory that is missing or no directory is what failed, not the lock in it.
  upnp_file_info info;
  if (upnp_file_stat(dir.c_str(), &info) != 0) {
    failed = {dir, errno};
    return false;
  }
  if (!S_ISDIR(info.mode)) {
    failed = {dir, ENOTDIR};
    return false;
  }
  // An existing directory is the normal case.
  const int temp_error = upnp_mkdir(out.temp_dir.c_str()) == 0 ? 0 : errno;
  const std::string lock_path = out.temp_dir + "/" + std::string(lock_name);
  int lock_error = 0;
  out.lock = take_run_lock(lock_path.c_str(), wait_ms, lock_error, [&] {
    if (waiting != nullptr) waiting(dir);
  });
  if (out.lock.fd >= 0) return true;
  // A lock file missing with its directory: the reason is why the directory is missing.
  if (lock_error == ENOENT && temp_error != 0 && temp_error != EEXIST) lock_error = temp_error;
  failed = {lock_path, lock_error};
  return false;
}

int output_dir_create(output_dir& out, std::string_view temp_name, std::string_view final_name,
                      output_failure& failed) {
  output_file file{out.temp_dir + "/" + std::string(temp_name),
                   out.path + "/" + std::string(final_name), unique_fd(-1)};
  file.fd = unique_fd(retry_on_eintr([&] {
    return open(file.temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  }));
  if (file.fd.fd < 0) {
    failed = {file.temp_path, errno};
    return -1;
  }
  out.files.push_back(std::move(file));
  return out.files.back().fd.fd;
}

std::string output_dir_scratch(output_dir& out, std::string_view temp_name) {
  out.scratch.push_back(out.temp_dir + "/" + std::string(temp_name));
  return out.scratch.back();
}

bool output_dir_publish(output_dir& out, output_failure& failed) {
  for (output_file& file : out.files) {
    const int synced = fsync(file.fd.fd) == 0 ? 0 : errno;
    const int closed = file.fd.close() == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
      failed = {file.temp_path, synced != 0 ? synced : closed};
      output_dir_abandon(out);
      return false;
    }
  }
  // The last moment a stop request counts: from the first rename on, every file is published.
  if (stop_signal() != 0) {
    failed = {};
    output_dir_abandon(out);
    return false;
  }
  // Each final file is replaced in one step by its complete new version.
  for (output_file& file : out.files) {
    if (upnp_rename(file.temp_path.c_str(), file.final_path.c_str()) != 0) {
      failed = {file.final_path, errno};
      output_dir_abandon(out);
      return false;
    }
    file.temp_path.clear();  // published: nothing left to remove
  }
  sync_directory(out.path);
  out.files.clear();
  return true;
}

void output_dir_abandon(output_dir& out) {
  for (output_file& file : out.files) {
    file.fd.close();
    if (!file.temp_path.empty()) upnp_unlink(file.temp_path.c_str());
  }
  out.files.clear();
  for (const std::string& path : out.scratch) upnp_unlink(path.c_str());
  out.scratch.clear();
}
