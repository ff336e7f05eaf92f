#pragma once
// The UI dispatcher over Qt's event loop: steps are queued to an object of the UI thread, so
// they also run inside modal loops (message boxes, file dialogs).
#include <QObject>
#include <memory>

#include "platform/ui_dispatcher.h"

namespace corvane::platform {

class QtDispatcher final : public UiDispatcher {
  public:
    // Must be made on the thread that runs the Qt event loop; that thread is the UI thread.
    QtDispatcher();
    ~QtDispatcher() override;

    void Invoke(std::function<void()> step) override;
    void Post(std::function<void()> step) override;
    bool IsUiThread() const override;

  private:
    std::unique_ptr<QObject> receiver_;
};

}  // namespace corvane::platform
