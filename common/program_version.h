#pragma once
// The program's version, as the build names it ("0.1").
namespace corvane::common {

const char* ProgramVersion();

}  // namespace corvane::common
