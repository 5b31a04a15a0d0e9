// What a test sees of a program's exit code. Windows keeps all 32 bits of it; Linux passes on
// only the low 8 (the shell's 700 to 766 arrive as 188 to 254, EXIT -5 as 251), also for a
// Windows program run under wine64. Comparisons made through Seen hold on both systems.
#pragma once

namespace fixture {

constexpr int Seen(int code) {
#ifdef _WIN32
  return code;
#else
  return code & 0xFF;
#endif
}

}  // namespace fixture
