#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/memory_hints.h"

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// The "VmFlags" line of the mapping of /proc/self/smaps that holds `address`; empty if none.
std::string vm_flags_at(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      inside = start <= address && address < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// The whole large pages inside the buffer are marked for huge pages, the memory around them is
// left as it was, and the bytes do not change.
TEST(AdviseLargePages, MarksTheWholeLargePagesInsideTheBuffer) {
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").fail())
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  constexpr std::size_t kMapped = 8 * kLargePage;
  void* mapped = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  // A buffer that starts and ends half-way into large pages: 3 whole ones lie inside it.
  const std::uintptr_t first = (base + kLargePage - 1) & ~(kLargePage - 1);
  auto* buffer = reinterpret_cast<std::uint8_t*>(first + kLargePage / 2);
  const std::size_t size = 4 * kLargePage;
  for (std::size_t i = 0; i < size; i += 4096) buffer[i] = static_cast<std::uint8_t>(i / 4096);

  platform::advise_large_pages(buffer, size);

  EXPECT_NE(vm_flags_at(first + kLargePage).find(" hg"), std::string::npos);
  EXPECT_NE(vm_flags_at(first + 3 * kLargePage).find(" hg"), std::string::npos);
  // The large pages that hold the buffer's start and its end.
  EXPECT_EQ(vm_flags_at(first).find(" hg"), std::string::npos);
  EXPECT_EQ(vm_flags_at(first + 4 * kLargePage).find(" hg"), std::string::npos);
  for (std::size_t i = 0; i < size; i += 4096) ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i / 4096)) << i;
  munmap(mapped, kMapped);
}

// A buffer without a whole large page inside is left alone; so is an empty one.
TEST(AdviseLargePages, SmallBuffersAreLeftAlone) {
  void* mapped = mmap(nullptr, 4 * kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t first = (base + kLargePage - 1) & ~(kLargePage - 1);
  platform::advise_large_pages(reinterpret_cast<void*>(first + 4096), kLargePage - 4096 - 1);
  platform::advise_large_pages(reinterpret_cast<void*>(first), 0);
  EXPECT_EQ(vm_flags_at(first).find(" hg"), std::string::npos);
  munmap(mapped, 4 * kLargePage);
}

// The whole pages inside the range are given back and read as zeros; the bytes of the pages it
// only partly covers keep their values.
TEST(DiscardPages, GivesBackTheWholePagesInsideTheRange) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 8 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  for (std::size_t i = 0; i < 8 * page; ++i) bytes[i] = 0xA5;

  // From half-way into page 1 to half-way into page 5: pages 2, 3 and 4 are whole.
  platform::discard_pages(bytes + page + page / 2, 4 * page);

  for (std::size_t i = 0; i < 8 * page; ++i) {
    const bool whole_page_inside = i >= 2 * page && i < 5 * page;
    ASSERT_EQ(bytes[i], whole_page_inside ? 0 : 0xA5) << i;
  }
  platform::discard_pages(bytes + 1, page - 2);  // no whole page: nothing changes
  EXPECT_EQ(bytes[1], 0xA5);
  munmap(mapped, 8 * page);
}

}  // namespace
