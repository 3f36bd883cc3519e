// Mapping the examined image for the header, section and image-configuration dumpers.
#include "image/mapped_image.h"

#include "job/contract/input_path.h"
#include "platform/code_page.h"

namespace tarvil {

bool OpenMappedImage(const char16_t* path, std::u16string& path_buffer, ReportText& report,
                     platform::LOADED_IMAGE& image, ErrorReporter& errors) {
  if (path == nullptr) return TakeInputPath(path, path_buffer, errors);
  path_buffer.clear();
  report.Clear();
  platform::UnMapAndLoad(image);
  (void)TakeInputPath(path, path_buffer, errors);
  const std::string image_name = platform::WideCharToMultiByte(platform::CP_ACP, path_buffer);
  const platform::DWORD error =
      platform::MapAndLoad(image_name.c_str(), nullptr, image, false, true);
  if (error == platform::ERROR_SUCCESS) return true;
  ShowMapFailure(errors, error);
  return false;
}

void ShowMapFailure(ErrorReporter& errors, platform::DWORD code) {
  errors.ShowError(u"Map and Load file failed, code: %d", code);
}

}  // namespace tarvil
