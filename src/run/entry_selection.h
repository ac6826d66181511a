// Operands that pick entries of the list: a run, a dry run or a check of a few images or tags
// rather than the whole list, without editing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_list/config.h"

namespace republish {

// One operand: NAME selects every tag entry of the images named NAME, NAME:TAG the entries of
// those images whose tag is TAG.
struct EntryOperand {
  std::string name;
  std::optional<std::string> tag;
};

// Splits at the first ':' after the last '/', so that a registry's port stays in the name
// ("registry:5000/app:1" is the name "registry:5000/app" and the tag "1").
EntryOperand parseEntryOperand(std::string_view operand);

// The list narrowed to what the operands select.
struct EntrySelection {
  // The selected tag entries in list order, under their images; images none of whose entries is
  // selected are left out. Without operands, the whole list as it was.
  Config list;
  // "Error selecting images: no entry of images.yaml matches '<operand>'" for every operand
  // that selects no entry, in the order they were given, the operand quoted as the check quotes
  // values, and "; did you mean '<name>'?" after it when one name or name:tag of the list is a
  // typo away. Nothing may be built when there is one.
  std::vector<std::string> errors;
};

// What `operands` select from `list`; the run, the dry run and the check all narrow the list
// here, so that they agree on every operand.
EntrySelection selectEntries(Config list, const std::vector<std::string>& operands);

}  // namespace republish
