// The tarvil module for Python: tarvil-scan's objects as dicts, of one file, of bytes in memory,
// or of a whole batch as the workers finish them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/byte_view.h"
#include "platform/code_page.h"
#include "platform/win_error.h"
#include "scan/error_texts.h"
#include "scan/file_object.h"
#include "scan/json_events.h"
#include "scan/object_order.h"
#include "scan/scan_batch.h"
#include "scan/scan_command_line.h"
#include "scan/scan_limits.h"
#include "scan_schema_text.h"

namespace py = pybind11;

namespace tarvil::python {
namespace {

// A path in the program's text: Python's file-system encoding gives back its bytes (os.fsencode,
// whose escapes of undecodable bytes are the program's own), read as a command-line argument is.
std::u16string PathText(const py::handle& path, bool file_name) {
  const py::object os = py::module_::import("os");
  const std::string bytes = py::bytes(os.attr("fsencode")(path));
  if (file_name && bytes.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte in a path");
  }
  return platform::ArgumentToWide(bytes);
}

std::uint64_t ObjectSizeBound(const py::object& value) {
  if (value.is_none()) return ScanLimits::kDefaultMaxObjectSize;
  std::optional<std::uint64_t> size;
  if (py::isinstance<py::str>(value)) {
    size = ParseSize(PathText(value, false));
  } else if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
    // A negative size or one past 64 bits is no size.
    const unsigned long long bytes = PyLong_AsUnsignedLongLong(value.ptr());
    if (PyErr_Occurred() != nullptr) {
      PyErr_Clear();
    } else {
      size = bytes;
    }
  } else {
    throw py::type_error("max_object_size must be an int or a size text such as '16M'");
  }
  if (!size || *size < ScanLimits::kLeastMaxObjectSize) {
    throw py::value_error("max_object_size must be at least 1M (1048576 bytes)");
  }
  return *size;
}

// Short texts made once and shared: the keys, and the flag and enum names that repeat in every
// object and in every section of one. A few thousand of them at most, whatever the files hold.
class TextCache {
 public:
  // A new reference to the text's str; null (with Python's error set) if it cannot be made.
  PyObject* Text(std::string_view text) {
    if (text.size() > kLongestShared) return Make(text);
    const auto found = texts_.find(text);
    if (found != texts_.end()) {
      Py_INCREF(found->second);
      return found->second;
    }
    PyObject* made = Make(text);
    if (made == nullptr || texts_.size() >= kMostShared) return made;
    PyUnicode_InternInPlace(&made);
    Py_INCREF(made);
    texts_.emplace(std::string(text), made);
    return made;
  }

 private:
  static PyObject* Make(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  }
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  static constexpr std::size_t kLongestShared = 64;
  static constexpr std::size_t kMostShared = 4096;
  std::unordered_map<std::string, PyObject*, Hash, std::equal_to<>> texts_;
};

// The Python values of one object, built as the line is read: no document in between.
class DictBuilder final : public JsonEventVisitor {
 public:
  explicit DictBuilder(TextCache& texts) : texts_(texts) {}
  ~DictBuilder() {
    for (PyObject* open : open_) Py_DECREF(open);
    Py_XDECREF(key_);
    Py_XDECREF(root_);
  }

  bool OnNull() override {
    Py_INCREF(Py_None);
    return Put(Py_None);
  }
  bool OnBool(bool value) override { return Put(PyBool_FromLong(value ? 1 : 0)); }
  bool OnInt(std::int64_t value) override { return Put(PyLong_FromLongLong(value)); }
  bool OnUint(std::uint64_t value) override { return Put(PyLong_FromUnsignedLongLong(value)); }
  bool OnDouble(double value) override { return Put(PyFloat_FromDouble(value)); }
  bool OnString(std::string_view text) override { return Put(texts_.Text(text)); }
  bool OnKey(std::string_view key) override {
    key_ = texts_.Text(key);
    return key_ != nullptr;
  }
  bool OnStartObject() override { return Open(PyDict_New()); }
  bool OnEndObject() override { return Close(); }
  bool OnStartArray() override { return Open(PyList_New(0)); }
  bool OnEndArray() override { return Close(); }

  // The finished value, owned by the caller; null after a failure.
  PyObject* Take() { return std::exchange(root_, nullptr); }

 private:
  // Takes the reference to `value` into the open container, or as the root.
  bool Put(PyObject* value) {
    if (value == nullptr) return false;
    if (open_.empty()) {
      root_ = value;
      return true;
    }
    PyObject* container = open_.back();
    int result = 0;
    if (PyDict_Check(container)) {
      result = PyDict_SetItem(container, key_, value);
      Py_CLEAR(key_);
    } else {
      result = PyList_Append(container, value);
    }
    Py_DECREF(value);
    return result == 0;
  }
  bool Open(PyObject* container) {
    if (container == nullptr) return false;
    // The container goes into its parent (which holds it) at once, and is filled from here.
    Py_INCREF(container);
    if (!Put(container)) {
      Py_DECREF(container);
      return false;
    }
    open_.push_back(container);
    return true;
  }
  bool Close() {
    Py_DECREF(open_.back());
    open_.pop_back();
    return true;
  }

  TextCache& texts_;
  std::vector<PyObject*> open_;  // each with a reference of its own
  PyObject* key_ = nullptr;      // of the member whose value comes next
  PyObject* root_ = nullptr;
};

TextCache& SharedTexts() {
  // Only touched with the GIL held; its strings live as long as the process.
  static TextCache texts;
  return texts;
}

// One JSON line as a dict; the line is used up. With the GIL held.
py::object ObjectOf(std::string& line) {
  DictBuilder builder(SharedTexts());
  // The containers of a large object would start the cycle collector many times over, and
  // they hold no cycle.
  const int collecting = PyGC_Disable();
  const bool read = ReadJsonEvents(line, builder);
  if (collecting != 0) PyGC_Enable();
  if (!read) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw std::runtime_error("tarvil: an object could not be read back");
  }
  return py::reinterpret_steal<py::object>(builder.Take());
}

// Reads the events of a line and builds nothing: what a reader of the line costs alone.
class NoValues final : public JsonEventVisitor {
 public:
  bool OnNull() override { return true; }
  bool OnBool(bool /*value*/) override { return true; }
  bool OnInt(std::int64_t /*value*/) override { return true; }
  bool OnUint(std::uint64_t /*value*/) override { return true; }
  bool OnDouble(double /*value*/) override { return true; }
  bool OnString(std::string_view /*text*/) override { return true; }
  bool OnKey(std::string_view /*key*/) override { return true; }
  bool OnStartObject() override { return true; }
  bool OnEndObject() override { return true; }
  bool OnStartArray() override { return true; }
  bool OnEndArray() override { return true; }
};

// For bench/python_scan.py, which compares the ways of making a dict of a line.
py::object ObjectOfLine(const py::bytes& line) {
  std::string text = line;
  return ObjectOf(text);
}
bool ReadLineOnly(const py::bytes& line) {
  std::string text = line;
  NoValues none;
  return ReadJsonEvents(text, none);
}

// Collects the bytes of one object.
class StringSink final : public JsonByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

py::object Scan(const py::object& path, const py::object& max_object_size) {
  ScanRequest request;
  request.path = PathText(path, true);
  request.shown_path = request.path;
  ScanLimits limits;
  limits.max_object_size = ObjectSizeBound(max_object_size);
  StringSink sink;
  {
    const py::gil_scoped_release unlocked;
    (void)WriteFileObject(request, limits, sink);
  }
  return ObjectOf(sink.text);
}

py::object ScanBytes(const py::object& data, const py::object& name,
                     const py::object& max_object_size) {
  ScanLimits limits;
  limits.max_object_size = ObjectSizeBound(max_object_size);
  const std::u16string shown = PathText(name, false);
  // The buffer stays exported, and so unchanged in size, while the scan reads it unlocked.
  Py_buffer buffer;
  if (PyObject_GetBuffer(data.ptr(), &buffer, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  StringSink sink;
  {
    const py::gil_scoped_release unlocked;
    (void)WriteMemoryObject(shown,
                            platform::ByteView(static_cast<const std::uint8_t*>(buffer.buf),
                                               static_cast<std::uint64_t>(buffer.len)),
                            limits, sink);
  }
  PyBuffer_Release(&buffer);
  return ObjectOf(sink.text);
}

// The batch's output split into its lines, handed to the Python thread one at a time. The
// batch waits while the lines done but not yet taken pass kHeldBytes, so what waits here is
// bounded by that and one object.
class LineQueue final : public ByteDestination {
 public:
  platform::DWORD Write(std::string_view bytes) override {
    for (;;) {
      const std::size_t end = bytes.find('\n');
      partial_.append(bytes.substr(0, end));
      if (end == std::string_view::npos) return platform::ERROR_SUCCESS;
      bytes.remove_prefix(end + 1);
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closed_ || held_bytes_ < kHeldBytes; });
      if (closed_) return platform::ERROR_BROKEN_PIPE;
      held_bytes_ += partial_.size();
      lines_.push_back(std::move(partial_));
      partial_.clear();
      changed_.notify_all();
    }
  }

  // The batch has ended with `error`.
  void Finish(platform::DWORD error) {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = error;
    changed_.notify_all();
  }
  // The reader wants no more: the batch's next write fails, and so it stops.
  void Close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    lines_.clear();
    held_bytes_ = 0;
    changed_.notify_all();
  }

  // The next line; false at the end, with the batch's error in `error`.
  bool Pop(std::string& line, platform::DWORD& error) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !lines_.empty() || finished_; });
    if (lines_.empty()) {
      error = error_;
      return false;
    }
    line = std::move(lines_.front());
    lines_.pop_front();
    held_bytes_ -= line.size();
    changed_.notify_all();
    return true;
  }

  static constexpr std::size_t kHeldBytes = 4 * 1024 * 1024;

 private:
  std::string partial_;  // only the batch's one writing thread at a time touches it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t held_bytes_ = 0;
  bool finished_ = false;
  bool closed_ = false;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
};

// The iterator of scan_many: the batch runs on a thread of its own from its making on, and
// waits for the caller when the objects done pass LineQueue's bound.
class ScanIterator {
 public:
  explicit ScanIterator(ScanOptions options) : options_(std::move(options)) {
    batch_ = std::thread([this] { lines_.Finish(ScanToDestination(options_, lines_)); });
  }
  ScanIterator(const ScanIterator&) = delete;
  ScanIterator& operator=(const ScanIterator&) = delete;
  ~ScanIterator() {
    // The batch never takes the GIL, so it ends whoever holds it: its next write fails.
    lines_.Close();
    if (batch_.joinable()) batch_.join();
  }

  py::object Next() {
    if (closed_) throw py::stop_iteration();
    std::string line;
    platform::DWORD error = platform::ERROR_SUCCESS;
    bool got = false;
    {
      const py::gil_scoped_release unlocked;
      got = lines_.Pop(line, error);
      if (!got) Join();
    }
    if (got) return ObjectOf(line);
    if (error != platform::ERROR_SUCCESS && !closed_) {
      closed_ = true;
      const std::u16string_view text = ErrorText(error);
      PyErr_SetObject(PyExc_OSError, py::make_tuple(error, std::u16string(text)).ptr());
      throw py::error_already_set();
    }
    throw py::stop_iteration();
  }

  void Close() {
    closed_ = true;
    lines_.Close();
    const py::gil_scoped_release unlocked;
    Join();
  }

 private:
  // Two Python threads may take from one iterator; only one of them joins.
  void Join() {
    const std::lock_guard lock(join_mutex_);
    if (batch_.joinable()) batch_.join();
  }

  const ScanOptions options_;
  LineQueue lines_;
  std::mutex join_mutex_;
  bool closed_ = false;
  std::thread batch_;  // last: it starts when everything it uses is there
};

std::unique_ptr<ScanIterator> ScanMany(const py::object& paths, std::optional<long long> jobs,
                                       bool ordered, bool all, bool follow,
                                       const py::object& max_object_size) {
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) ||
      py::hasattr(paths, "__fspath__")) {
    throw py::type_error("scan_many takes an iterable of paths, not one path");
  }
  ScanOptions options;
  if (jobs && (*jobs < 1 || *jobs > static_cast<long long>(kMostJobs))) {
    throw py::value_error("jobs must be from 1 to " + std::to_string(kMostJobs));
  }
  options.jobs = jobs ? static_cast<unsigned>(*jobs) : 0;
  options.keep_order = ordered;
  options.all_files = all;
  options.follow_links = follow;
  options.max_object_size = ObjectSizeBound(max_object_size);
  options.progress = ProgressChoice::kNever;
  for (const py::handle path : py::iter(paths)) options.paths.push_back(PathText(path, true));
  return std::make_unique<ScanIterator>(std::move(options));
}

// The schema the module was built with, so that it always describes the objects it gives.
py::object Schema() { return py::module_::import("json").attr("loads")(py::str(kScanSchemaText)); }

}  // namespace
}  // namespace tarvil::python

PYBIND11_MODULE(tarvil, module) {
  namespace tp = tarvil::python;
  module.doc() =
      "The facts of PE files as tarvil-scan gives them, one dict per file (its JSON object).";
  module.attr("__version__") = TARVIL_PYTHON_VERSION;
  module.def("scan", &tp::Scan, py::arg("path"), py::kw_only(),
             py::arg("max_object_size") = py::none(),
             "scan(path, *, max_object_size=None) -> dict: the object of one file.");
  module.def("scan_bytes", &tp::ScanBytes, py::arg("data"), py::kw_only(),
             py::arg("name") = py::str(""), py::arg("max_object_size") = py::none(),
             "scan_bytes(data, *, name='', max_object_size=None) -> dict: the object of bytes in "
             "memory (any buffer), without the file system's members.");
  module.def("scan_many", &tp::ScanMany, py::arg("paths"), py::kw_only(),
             py::arg("jobs") = py::none(), py::arg("ordered").noconvert() = true,
             py::arg("all").noconvert() = false, py::arg("follow").noconvert() = false,
             py::arg("max_object_size") = py::none(),
             "scan_many(paths, *, jobs=None, ordered=True, all=False, follow=False, "
             "max_object_size=None): an iterator of the objects of every file of paths "
             "(directories walked, as tarvil-scan walks them), in input order unless ordered is "
             "False.");
  module.def("_object_of_line", &tp::ObjectOfLine, py::arg("line"));
  module.def("_read_line_only", &tp::ReadLineOnly, py::arg("line"));
  module.def("schema", &tp::Schema, "schema() -> dict: the JSON Schema of the objects.");
  py::class_<tp::ScanIterator>(module, "ScanIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &tp::ScanIterator::Next)
      .def("close", &tp::ScanIterator::Close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](tp::ScanIterator& self, const py::args&) { self.Close(); });
}
