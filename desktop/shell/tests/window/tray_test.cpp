// The tray item as a host reaches it over the session bus. Runs under
// dbus-run-session on a display (the build runs it under xvfb-run).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gtk_port.h"

namespace mirelo::shell {
namespace {

constexpr const char* item_path = "/org/ayatana/NotificationItem/gatewright";

// Calls `method` (x, y) on the program's own tray item as a host would,
// with the main loop running, as the item answers from it; empty when it
// answered, else the error's text.
std::string call_item(GDBusConnection* bus, const char* method) {
    struct Call {
        bool done = false;
        std::string error;
    } call;
    g_dbus_connection_call(
        bus, g_dbus_connection_get_unique_name(bus), item_path, "org.kde.StatusNotifierItem", method,
        g_variant_new("(ii)", 4, 4), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<Call*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) g_variant_unref(reply);
            if (error) {
                call->error = error->message;
                g_error_free(error);
            }
            call->done = true;
        },
        &call);
    while (!call.done) g_main_context_iteration(nullptr, TRUE);
    return call.error;
}

TEST(Tray, ALeftClickOpensTheWindowAndAMiddleClickStillDoes) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    std::vector<std::string> clicks;
    ShellEvents events;
    events.tray = [&clicks](std::string_view id) { clicks.emplace_back(id); };
    GtkPort port(std::move(events));
    port.build_tray("Tray test");
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);

    struct Case {
        const char* method;
        const char* event;
    };
    // Activate is a host's left click; SecondaryActivate its middle click.
    for (const Case& each : {Case{"Activate", "activate"}, Case{"SecondaryActivate", "open"}}) {
        SCOPED_TRACE(each.method);
        clicks.clear();
        std::string error = "not tried";
        // The indicator puts its item on the bus from the main loop.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (clicks.empty() && std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (!error.empty()) error = call_item(bus, each.method);
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(clicks, std::vector<std::string>{each.event});
    }
    g_object_unref(bus);
}

}  // namespace
}  // namespace mirelo::shell
