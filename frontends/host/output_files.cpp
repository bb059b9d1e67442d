#include "frontends/host/output_files.h"

#include "frontends/host/file_writer.h"
#include "frontends/host/png.h"

namespace host {

namespace {

class Files : public ScriptOutputs {
 public:
  std::string Screenshot(const std::string& name, std::span<const pc::Pixel> pixels) override {
    std::string error;
    WritePng(name, pixels, pc::kFrameWidth, pc::kFrameHeight, error);
    return error;
  }
  std::string Dump(const std::string& name, const std::string& text) override {
    return WriteOutput(name, text);
  }
};

}  // namespace

ScriptOutputs& OutputFiles() {
  static Files files;
  return files;
}

}  // namespace host
