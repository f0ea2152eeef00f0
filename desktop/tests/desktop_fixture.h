#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/core_app.h"
#include "app_state.h"
#include "auth/token_store.h"
#include "catalogue_test_support.h"
#include "command.h"
#include "fake_port.h"
#include "json/record.h"
#include "local/folders.h"
#include "local/settings_file.h"
#include "private_home.h"
#include "product/product.h"
#include "records/envelope.h"
#include "studio/server.h"
#include "studio/signing.h"

namespace mirelo::desktop::testing {

using mirelo::testing::read_test_file;
using mirelo::testing::valid_game;
using mirelo::testing::write_test_file;

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A temporary home with its data folder named, the in-process studio, the
// test's own credential entries and a fake window system: the program's
// state sees nothing of the real machine.
class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() {
        home.variables().set("MIRELO_DATA_DIR", data_dir().string());
        home.variables().set("APPIMAGE", std::nullopt);
    }

    void TearDown() override { delete_token_from(names); }

    std::filesystem::path data_dir() const { return home.root() / "data"; }

    CoreServices services() const {
        CoreServices services;
        services.credentials = [names = names](Environment) { return names; };
        services.catalogue_store = [](Environment environment) {
            return mirelo::testing::test_store(environment, catalogue_cache_path(environment));
        };
        services.api_client = [origin = server.origin()](Environment environment, std::optional<std::string> token) {
            auto client = make_api_client(environment, std::move(token), origin, HttpLimits{});
            EXPECT_TRUE(client);
            return std::move(*client);
        };
        return services;
    }

    static Envelope signed_catalogue(std::vector<Game> games, std::int64_t at = 1000) {
        return studio::sign_catalogue(mirelo::testing::production_signer(),
                                      mirelo::testing::catalogue_of(std::move(games), at));
    }

    // The catalogue cached before the program starts.
    void cache_catalogue(std::vector<Game> games) const {
        write_test_file(catalogue_cache_path(Environment::production),
                        write_envelope(signed_catalogue(std::move(games))));
    }

    // The local product, whose updater key signs the studio's updates, with
    // its feeds on the in-process studio, so no test reaches a real feed:
    // the shared feeds, as a product without feeds of Linux's own reads them.
    static Product local_updater_product(const std::string& origin) {
        auto local = read_product(read_test_file(MIRELO_PRODUCT_LOCAL_JSON));
        EXPECT_TRUE(local) << local.error().text();
        Product product = local ? *local : Product{};
        product.environments.production.update_feed = origin + "/launcher/latest.json";
        product.environments.staging.update_feed = origin + "/staging/launcher/latest.json";
        product.environments.production.update_feed_linux.reset();
        product.environments.staging.update_feed_linux.reset();
        return product;
    }

    // Starts the program's state over the cache and settings on disk.
    void start(StartOptions options = {}) {
        state = make_app_state(options, port, services());
        state->build_updater = [product = updater_product](Environment environment, std::shared_ptr<HttpClient> http) {
            return build_self_updater(product, environment, std::move(http));
        };
    }

    // Invokes a command as the shell does and waits for it to settle.
    CommandAnswer call(std::string name, std::string_view args_json = "{}") {
        auto args = json::read_document<json::Value>(args_json);
        EXPECT_TRUE(args) << args_json;
        auto settled = std::make_shared<std::promise<CommandAnswer>>();
        auto answer = settled->get_future();
        invoke(state, std::move(name), args ? std::move(*args) : json::Value(),
               [settled](CommandAnswer each) { settled->set_value(std::move(each)); });
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the call never settled";
            return std::unexpected(std::string("never settled"));
        }
        return answer.get();
    }

    // The value's JSON text; a failed answer fails the test.
    std::string value_of(std::string name, std::string_view args_json = "{}") {
        auto answer = call(std::move(name), args_json);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        return answer ? answer->text : "";
    }

    // The sentence of a failed answer; a value fails the test.
    std::string error_of(std::string name, std::string_view args_json = "{}") {
        auto answer = call(std::move(name), args_json);
        EXPECT_FALSE(answer) << answer->text;
        return answer ? "" : answer.error();
    }

    static CredentialNames fresh_names() {
        std::random_device random;
        auto suffix = std::to_string(random()) + std::to_string(random());
        return CredentialNames{"Mirelo Desktop Test " + suffix, "Ormsveld Desktop Test " + suffix};
    }

    mirelo::testing::PrivateHome home;
    studio::StudioServer server;
    CredentialNames names = fresh_names();
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    // What start() gives the self-updater; a test may change it first.
    Product updater_product = local_updater_product(server.origin());
    std::shared_ptr<AppState> state;
};

}  // namespace mirelo::desktop::testing
