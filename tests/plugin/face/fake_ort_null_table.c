/* A shared library whose OrtGetApiBase offers no table of the version asked for. */
#include <stddef.h>
#include <stdint.h>

struct FakeApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
};

static const void* fake_get_api(uint32_t version) {
  (void)version;
  return NULL;
}
static const char* fake_version(void) { return "0.0.0"; }
static const struct FakeApiBase fake_base = {fake_get_api, fake_version};

__attribute__((visibility("default"))) const struct FakeApiBase* OrtGetApiBase(void) { return &fake_base; }
