#pragma once

#include <functional>
#include <string>

typedef struct _AppIndicator AppIndicator;

namespace mirelo::shell {

// The tray icon: a StatusNotifier item, or where the desktop offers only an
// older tray, an icon of our own in it, on which a left click is `activate`
// and a right click opens the indicator's menu. `activate` must outlive it.
AppIndicator* make_tray_indicator(const std::string& id, const std::string& icon_file,
                                  const std::function<void()>& activate);

// The hosts' tooltip: the indicator's title and the older tray's tooltip.
void set_tray_indicator_title(AppIndicator* indicator, const std::string& title);

}  // namespace mirelo::shell
