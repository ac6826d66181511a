#include "types/image_list.h"

namespace republish {

Status decodeImageList(std::string_view, Config&) { return {}; }

}  // namespace republish
