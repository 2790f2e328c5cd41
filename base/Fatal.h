#pragma once

#include <stdexcept>
#include <string>

namespace zel {

// The one fatal path: raised where a failure must end the program (a start-up step, a damaged
// pack entry met inside a frame), caught by the idle handler or the start-up call, which shows
// the message (none when Text is empty) and shuts down in the ordinary order.
class EFatal : public std::runtime_error {
 public:
  EFatal(std::string text, std::string caption, int exitCode = 1)
      : std::runtime_error("fatal"), Text(std::move(text)), Caption(std::move(caption)),
        ExitCode(exitCode) {}
  std::string Text;     // bytes in the edition's encoding
  std::string Caption;  // the button caption
  int ExitCode;
};

}  // namespace zel
