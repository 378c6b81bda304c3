#pragma once
// Opens the privacy-policy page named by the deployment settings ("privacyPolicyUrl").
#include "platform/engine/object.h"

class PrivacyPolicyBtn : public engine::Component {
 public:
  void OpenPrivacyPolicyUrl();
};
