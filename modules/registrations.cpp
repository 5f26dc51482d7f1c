// The registration records of the three modules and the static initializers
// that link them. They are linked here, in one translation unit, because only
// within one unit does C++ fix the order of static initialisation: TavStore,
// then TavImagePicker, then TavProtocol, so the list reads TavProtocol,
// TavImagePicker, TavStore from its head.
#include "modules/image_picker/tav_image_picker.h"
#include "modules/protocol/tav_protocol.h"
#include "modules/registry/module_registration.h"
#include "modules/store/tav_store.h"

namespace tavrone {

TAVRONE_MODULE_REGISTRATION(TavStore);
TAVRONE_MODULE_REGISTRATION(TavImagePicker);
TAVRONE_MODULE_REGISTRATION(TavProtocol);

namespace {

constinit TavStore_ModuleRegistration g_store_registration;
constinit TavImagePicker_ModuleRegistration g_image_picker_registration;
constinit TavProtocol_ModuleRegistration g_protocol_registration;

struct LinkRecord {
  explicit LinkRecord(ModuleRegistration& record) noexcept { record.Link(); }
};

LinkRecord const g_link_store(g_store_registration);
LinkRecord const g_link_image_picker(g_image_picker_registration);
LinkRecord const g_link_protocol(g_protocol_registration);

}  // namespace
}  // namespace tavrone
