#pragma once
// The application's list of cloud errors in its first form: the entries in memory and the listeners that
// are told of a new one. The cloud service keeps the list once it exists; until then the application root
// owns one of these. Main thread.

#include "model/project_model_host.h"
#include "sys/thread_checker.h"

#include <functional>
#include <vector>

namespace model {

class CloudErrorList : public ICloudErrorList {
public:
    void addError(const CloudError& entry) override;
    void removeProjectErrorsWithCode(const sys::uuid_t& project, int32_t code) override;
    void removeItemError(const sys::uuid_t& project, const sys::uuid_t& item, int32_t code) override;
    const std::vector<CloudError>& getErrors() const override { return errors_; }
    bool hasItemErrorWithCode(const sys::uuid_t& project, const sys::uuid_t& item,
                              int32_t code) const override;

    // Called after every added entry.
    std::function<void(const CloudError& entry)> onErrorAdded;

private:
    std::vector<CloudError> errors_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace model
