// Collects the damage records the library sends while it lives, for tests
// that check what a decoder reported: install one around a decode and read
// `records`. Only one may live at a time (the damage sink is global).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ombrel/damage.h"

namespace ombrel_test {

// A damage record with its strings copied.
struct SeenDamage {
  std::string codec;
  ombrel::DamageSeverity severity;
  ombrel::DamagePlace place;
  uint64_t position;
  std::string reason;
  std::string text;  // FormatDamageRecord's text
};

class DamageRecorder {
 public:
  DamageRecorder() { SetDamageSink(&DamageRecorder::Take, this); }
  ~DamageRecorder() { SetDamageSink(nullptr, nullptr); }
  DamageRecorder(const DamageRecorder&) = delete;
  DamageRecorder& operator=(const DamageRecorder&) = delete;

  std::vector<SeenDamage> Records() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.clear();
  }

 private:
  static void Take(const ombrel::DamageRecord* record, void* user) {
    DamageRecorder& self = *static_cast<DamageRecorder*>(user);
    std::string text(FormatDamageRecord(record, nullptr, 0), '\0');
    FormatDamageRecord(record, &text[0], text.size() + 1);
    std::lock_guard<std::mutex> hold(self.m_lock);
    self.m_records.push_back(
        {record->codec, record->severity, record->place, record->position, record->reason, text});
  }
  std::mutex m_lock;
  std::vector<SeenDamage> m_records;
};

}  // namespace ombrel_test
