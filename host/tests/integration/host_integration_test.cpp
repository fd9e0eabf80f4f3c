// Runs the real host executable under the test's display and private session bus
// (the suite runs inside xvfb-run and dbus-run-session), with the test process playing
// the desktop's notification server and tray host.

#include "fake_desktop_services.hpp"
#include "host_process.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace sivra::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the whole file as bytes, with no newline translation. A missing or unreadable file gives
// an empty string, which the JSON checks that follow then reject.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Evaluates a script body in the page and parses the text it returns as JSON. Parsing does not
// throw: bad text gives a discarded value and a non-fatal failure that prints the raw text, and
// the test goes on with that value, so its later comparisons fail too.
json eval_json(HostProcess& host, const std::string& body) {
    const std::string text = host.eval(body);
    const auto value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

// gtest builds a new fixture for each test, so every test gets a fresh TestHome and fresh desktop
// services. Hosts started within one test share that home, which lets a second start see what the
// first one saved.
class HostTest : public ::testing::Test {
protected:
    // Skipping in SetUp skips the test body, so services_ is only ever used once the display and
    // the private bus are both known to exist.
    void SetUp() override {
        if (!g_getenv("DISPLAY") || !g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs a display and a private session bus (xvfb-run -a dbus-run-session)";
        }
        services_ = std::make_unique<FakeDesktopServices>();
    }

    // Starts a host against the fixture's home, with extra environment variables for that process
    // only. EXPECT is used rather than ASSERT because an ASSERT cannot return a value from a
    // non-void function. A host whose page never loaded is still returned, and the calls that
    // follow then fail on their own.
    std::unique_ptr<HostProcess> start(const std::map<std::string, std::string>& environment = {}) {
        auto host = std::make_unique<HostProcess>(home_, environment);
        EXPECT_TRUE(host->wait_loaded()) << "the index document never finished loading";
        return host;
    }

    // The tray item registered by `host`, waiting for its registration.
    std::string tray_item_of(const HostProcess& host) {
        // The host's pid in dashes, such as "-4242-" for pid 4242, picks out this process's item
        // from among the items of other hosts.
        const std::string marker = "-" + std::to_string(host.pid()) + "-";
        std::string found;
        // Keeps re-checking the registered items until one matches or 20 seconds pass. Each pass
        // rescans the whole list, so the last matching item wins. If none ever registers, the
        // result is an empty string, which callers assert against.
        pump_until(
            [&] {
                for (const auto& item : services_->tray_items()) {
                    if (item.find(marker) != std::string::npos) found = item;
                }
                return !found.empty();
            },
            20s);
        return found;
    }

    // Window changes reach the reported geometry asynchronously, so this keeps sampling until `ok`
    // accepts a sample or 10 seconds pass. It returns the last sample either way, so callers must
    // check the fields they need.
    HostProcess::Geometry wait_geometry(HostProcess& host, const std::function<bool(const HostProcess::Geometry&)>& ok) {
        HostProcess::Geometry geometry;
        pump_until([&] { geometry = host.geometry(); return ok(geometry); }, 10s);
        return geometry;
    }

    // The ASSERTs here return only from this helper. The calling test carries on, and its later
    // expectations report the failure.
    void quit_from_tray(HostProcess& host) {
        const std::string item = tray_item_of(host);
        ASSERT_FALSE(item.empty());
        // Menu id 3 is the quit entry. The host is expected to exit with status 0.
        ASSERT_TRUE(services_->click_menu(item, 3));   // "Вийти"
        EXPECT_EQ(host.wait_exit(), std::optional<int>(0));
    }

    // The temporary home that each started host uses for its settings, its stored page data, its
    // autostart entry and its downloads.
    TestHome home_;
    std::unique_ptr<FakeDesktopServices> services_;
};

// A title query is sent first, and its reply has to arrive before the window is measured.
TEST_F(HostTest, WindowOpensCentredAtDefaultSizeAndCannotShrinkBelowMinimum) {
    auto host = start();
    host->send("title");
    EXPECT_EQ(host->wait_for("title"), std::optional<std::string>("Sivra"));

    host->send("monitor");
    const auto monitor_text = host->wait_for("monitor");
    ASSERT_TRUE(monitor_text);
    int mx = 0, my = 0, mw = 0, mh = 0;
    // The monitor reply holds four numbers separated by spaces: x, y, width and height. If the
    // text is malformed, the values that did not parse stay 0.
    std::istringstream(*monitor_text) >> mx >> my >> mw >> mh;

    const auto first = host->geometry();
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.width, 1200);
    EXPECT_EQ(first.height, 800);
    // The expected position is the monitor origin plus half the spare room, within 2 pixels. For a
    // monitor at 0 0 that is 1920 by 1080, this gives x = 360 and y = 140.
    EXPECT_NEAR(first.x, mx + (mw - 1200) / 2, 2);
    EXPECT_NEAR(first.y, my + (mh - 800) / 2, 2);

    // Asking for 100 by 100 must be clamped to the 420 by 600 minimum. The check waits until the
    // width drops below the default, because the resize is applied after the "resized" reply
    // arrives.
    host->send("resize 100 100");
    ASSERT_TRUE(host->wait_for("resized"));
    const auto shrunk = wait_geometry(*host, [](const auto& g) { return g.width < 1200; });
    EXPECT_EQ(shrunk.width, 420);
    EXPECT_EQ(shrunk.height, 600);
}

TEST_F(HostTest, PageRunsInASecureContextUnderThePolicy) {
    auto host = start();
    // The page fetches its own index, its first external script and a path that is not a known
    // file. The test compares their headers and checks the document's security state.
    const json page = eval_json(*host, R"JS(
        const index = await fetch('/');
        const script = new URL(document.querySelector('script[src]').src).pathname;
        const worker = await fetch(script);
        const website = await fetch('/web/sw.js');
        const meta = document.head.firstElementChild;
        return {
          secure: isSecureContext,
          origin: location.origin,
          bridge: typeof window.__sivraHost,
          metaFirst: meta.httpEquiv + ' ' + meta.content,
          indexPolicy: index.headers.get('content-security-policy'),
          indexType: index.headers.get('content-type'),
          workerPolicy: worker.headers.get('content-security-policy'),
          workerType: worker.headers.get('content-type'),
          websiteType: website.headers.get('content-type'),
          websiteIsIndex: (await website.text()) === (await index.text()),
          background: getComputedStyle(document.documentElement).backgroundColor,
        };
    )JS");
    // The exact policy expected both in the index's response header and in the meta tag that must
    // be the head's first child. Script responses carry no policy header.
    const std::string policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
        "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' https: wss:; "
        "frame-src 'self' data: blob:; object-src 'none'; base-uri 'none'";
    EXPECT_EQ(page["secure"], true);
    EXPECT_EQ(page["origin"], "sivra://localhost");
    EXPECT_EQ(page["bridge"], "object");
    EXPECT_EQ(page["metaFirst"], "Content-Security-Policy " + policy);
    EXPECT_EQ(page["indexPolicy"], policy);
    EXPECT_EQ(page["indexType"], "text/html");
    EXPECT_EQ(page["workerPolicy"], nullptr);
    EXPECT_EQ(page["workerType"], "text/javascript");
    // An unknown path under /web/ is answered with the index document itself, served as HTML.
    EXPECT_EQ(page["websiteType"], "text/html");
    EXPECT_EQ(page["websiteIsIndex"], true);

    // An inline script (no host hash) and scripts from other origins must not run.
    const json blocked = eval_json(*host, R"JS(
        let violations = 0;
        document.addEventListener('securitypolicyviolation', () => { violations += 1; });
        const settle = (script) => new Promise((resolve) => {
          script.onload = () => resolve('loaded');
          script.onerror = () => resolve('refused');
          document.head.appendChild(script);
          setTimeout(() => resolve('no event'), 3000);
        });
        const inline = document.createElement('script');
        inline.textContent = 'window.__ran_inline = true';
        document.head.appendChild(inline);
        const remote = document.createElement('script');
        remote.src = 'http://127.0.0.1:9/evil.js';
        const fromData = document.createElement('script');
        fromData.src = 'data:text/javascript,window.__ran_data=true';
        const results = [await settle(remote), await settle(fromData)];
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { inline: window.__ran_inline === true, data: window.__ran_data === true, results, violations };
    )JS");
    EXPECT_EQ(blocked["inline"], false);
    EXPECT_EQ(blocked["data"], false);
    EXPECT_EQ(blocked["results"], json::array({"refused", "refused"}));
    // The inline script, the remote script and the data script each raise a violation, so there
    // are at least three.
    EXPECT_GE(blocked["violations"].get<int>(), 3);
}

TEST_F(HostTest, PageNotificationsReachTheNotificationServerWithoutAPrompt) {
    auto host = start();
    // Permission is expected to be granted already, before any request, to stay granted afterwards
    // and to reject direct assignment. The notification is created in the same script, so no user
    // prompt can come in between.
    const json permission = eval_json(*host, R"JS(
        const before = Notification.permission;
        const answer = await Notification.requestPermission();
        let write = 'accepted';
        try { Notification.permission = 'denied'; } catch (e) { write = 'threw'; }
        new Notification('Аліса', { body: 'Привіт, це тест' });
        return { before, answer, after: Notification.permission, write };
    )JS");
    EXPECT_EQ(permission["before"], "granted");
    EXPECT_EQ(permission["answer"], "granted");
    EXPECT_EQ(permission["after"], "granted");
    EXPECT_EQ(permission["write"], "threw");

    // Notifications reach the fake server asynchronously over the bus. The first one recorded is
    // taken to be this page's notification.
    ASSERT_TRUE(pump_until([&] { return !services_->notifications().empty(); }, 10s));
    const auto& shown = services_->notifications().front();
    EXPECT_EQ(shown.app_name, "Sivra");
    EXPECT_EQ(shown.summary, "Аліса");
    EXPECT_EQ(shown.body, "Привіт, це тест");
}

TEST_F(HostTest, CloseHidesTheWindowAndTrayActivationShowsTheSamePage) {
    auto host = start();
    // The marker and the page's time origin show later whether the same document survived. A
    // reload would lose the marker and change the time origin.
    const json before = eval_json(*host, "window.__marker = 'kept'; return performance.timeOrigin;");

    host->send("close");
    ASSERT_TRUE(host->wait_for("closed"));
    // Closing must hide the window rather than end the process. The script evaluated right after
    // proves that the page still answers while it is hidden.
    EXPECT_FALSE(wait_geometry(*host, [](const auto& g) { return !g.visible; }).visible);
    EXPECT_EQ(eval_json(*host, "return window.__marker;"), "kept");   // page keeps running while hidden

    const std::string item = tray_item_of(*host);
    ASSERT_FALSE(item.empty()) << "the tray never registered with the watcher";
    // Activating the tray item must bring the window back. The unchanged time origin then shows
    // that the page was not reloaded.
    ASSERT_TRUE(services_->activate(item));
    EXPECT_TRUE(wait_geometry(*host, [](const auto& g) { return g.visible; }).visible);
    EXPECT_EQ(eval_json(*host, "return window.__marker;"), "kept");
    EXPECT_EQ(eval_json(*host, "return performance.timeOrigin;"), before);   // no reload
}

TEST_F(HostTest, TrayMenuTogglesAutostartAndQuitRemembersGeometry) {
    {
        auto host = start();
        const std::string item = tray_item_of(*host);
        ASSERT_FALSE(item.empty());
        // The menu must list exactly these three labels, in this order. Later steps click ids 2
        // and 3.
        EXPECT_EQ(services_->menu_labels(item),
                  (std::vector<std::string>{"Відкрити Sivra", "Автозапуск: перемкнути", "Вийти"}));

        // The autostart entry must not exist at first, so that the first click can only create it.
        ASSERT_FALSE(std::filesystem::exists(home_.autostart_file()));
        ASSERT_TRUE(services_->click_menu(item, 2));
        // Menu id 2 toggles autostart. One click writes the entry, and a second click removes it.
        // Each change is polled, because the host writes the file asynchronously.
        ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(home_.autostart_file()); }, 10s));
        const std::string entry = read_text(home_.autostart_file());
        EXPECT_NE(entry.find("\nName=Sivra\n"), std::string::npos);
        // The Exec line must name this very host executable in double quotes, so a path containing
        // spaces still works.
        EXPECT_NE(entry.find(std::string("Exec=\"") + SIVRA_HOST_EXECUTABLE + "\"\n"), std::string::npos) << entry;
        ASSERT_TRUE(services_->click_menu(item, 2));
        EXPECT_TRUE(pump_until([&] { return !std::filesystem::exists(home_.autostart_file()); }, 10s));

        host->send("move 40 30");
        host->send("resize 900 700");
        // Move and resize are applied asynchronously, so the test waits until all four values
        // match before closing. Otherwise the quit could record an older geometry.
        wait_geometry(*host, [](const auto& g) { return g.x == 40 && g.y == 30 && g.width == 900 && g.height == 700; });
        host->send("close");   // quitting while hidden still ends the process and keeps the geometry
        ASSERT_TRUE(host->wait_for("closed"));
        quit_from_tray(*host);
    }
    // The saved state is a JSON object whose "main" entry holds the last position and size.
    const auto saved = json::parse(read_text(home_.window_state_file()), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << read_text(home_.window_state_file());
    EXPECT_EQ(saved["main"]["x"], 40);
    EXPECT_EQ(saved["main"]["y"], 30);
    EXPECT_EQ(saved["main"]["width"], 900);
    EXPECT_EQ(saved["main"]["height"], 700);

    // A new host in the same home must open visible at the saved position and size instead of the
    // centred default.
    auto again = start();
    const auto restored = again->geometry();
    EXPECT_TRUE(restored.visible);
    EXPECT_EQ(restored.x, 40);
    EXPECT_EQ(restored.y, 30);
    EXPECT_EQ(restored.width, 900);
    EXPECT_EQ(restored.height, 700);
}

TEST_F(HostTest, TerminationSignalEndsCleanlyAndWritesWindowState) {
    auto host = start();
    host->send("move 70 50");
    wait_geometry(*host, [](const auto& g) { return g.x == 70 && g.y == 50; });
    // SIGTERM must end the host with status 0 and still write the window state, just as a quit
    // from the tray does.
    kill(host->pid(), SIGTERM);
    EXPECT_EQ(host->wait_exit(), std::optional<int>(0));
    const auto saved = json::parse(read_text(home_.window_state_file()), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["main"]["x"], 70);
    EXPECT_EQ(saved["main"]["y"], 50);
}

TEST_F(HostTest, StorageSurvivesARestart) {
    {
        auto host = start();
        // Writes one localStorage value and one IndexedDB record. The object store is created in
        // onupgradeneeded, since a version 1 open of a new database fires it. The database is
        // closed before the quit.
        EXPECT_EQ(eval_json(*host, R"JS(
            localStorage.setItem('sivra.test.v1', 'kept');
            const db = await new Promise((resolve, reject) => {
              const request = indexedDB.open('sivra_test', 1);
              request.onupgradeneeded = () => request.result.createObjectStore('items');
              request.onsuccess = () => resolve(request.result);
              request.onerror = () => reject(request.error);
            });
            await new Promise((resolve, reject) => {
              const tx = db.transaction('items', 'readwrite');
              tx.objectStore('items').put('stored', 'key');
              tx.oncomplete = resolve;
              tx.onerror = () => reject(tx.error);
            });
            db.close();
            return true;
        )JS"), true);
        // Quitting through the tray ends the process with status 0, so the storage is written
        // before the second start reads it.
        quit_from_tray(*host);
    }
    auto host = start();
    // The database is reopened at the same version, so no upgrade runs. A store missing from the
    // earlier run would fail the transaction.
    const json stored = eval_json(*host, R"JS(
        const db = await new Promise((resolve, reject) => {
          const request = indexedDB.open('sivra_test', 1);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        const value = await new Promise((resolve, reject) => {
          const request = db.transaction('items').objectStore('items').get('key');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        return { local: localStorage.getItem('sivra.test.v1'), indexed: value };
    )JS");
    EXPECT_EQ(stored["local"], "kept");
    EXPECT_EQ(stored["indexed"], "stored");
}

// Both hosts run at once in one home. Their tray items differ because each carries its own pid.
TEST_F(HostTest, TwoStartsGiveTwoIndependentWindowsAndTrayIcons) {
    auto first = start();
    auto second = start();
    const std::string first_item = tray_item_of(*first);
    const std::string second_item = tray_item_of(*second);
    ASSERT_FALSE(first_item.empty());
    ASSERT_FALSE(second_item.empty());
    EXPECT_NE(first_item, second_item);
    EXPECT_TRUE(first->geometry().visible);
    EXPECT_TRUE(second->geometry().visible);

    quit_from_tray(*first);
    // Quitting the first host must leave the second one still answering scripts.
    EXPECT_EQ(eval_json(*second, "return 'alive';"), "alive");   // the other process is untouched
}

TEST_F(HostTest, VoiceRecordingCapturesAudioButNoCamera) {
    auto host = start();
    // Records 1.5 seconds of microphone audio as audio/mp4 and keeps only non-empty chunks. It
    // then asks for the camera: that request must reject, and the error's name is returned in
    // place of "granted".
    const json recording = eval_json(*host, R"JS(
        const type = 'audio/mp4';
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const recorder = new MediaRecorder(stream, { mimeType: type });
        const chunks = [];
        recorder.ondataavailable = (event) => { if (event.data.size) chunks.push(event.data); };
        const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
        recorder.start();
        await new Promise((resolve) => setTimeout(resolve, 1500));
        recorder.stop();
        await stopped;
        stream.getTracks().forEach((track) => track.stop());
        let camera = 'granted';
        try { (await navigator.mediaDevices.getUserMedia({ video: true })).getTracks().forEach((t) => t.stop()); }
        catch (error) { camera = error.name; }
        return { supported: MediaRecorder.isTypeSupported(type), size: new Blob(chunks).size, camera };
    )JS");
    EXPECT_EQ(recording["supported"], true);
    EXPECT_GT(recording["size"].get<int>(), 0);
    EXPECT_NE(recording["camera"], "granted");
}

TEST_F(HostTest, CopyButtonsReachTheClipboardAndFilePickersWork) {
    auto host = start();
    // The button fills a 200 by 200 square at the top left with the highest z-index, so the
    // synthetic click at 50,50 lands on it.
    eval_json(*host, R"JS(
        const button = document.createElement('button');
        button.textContent = 'copy';
        button.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:200px;z-index:2147483647';
        button.onclick = () => navigator.clipboard.writeText('скопійовано 42').then(() => { window.__copied = true; });
        document.body.appendChild(button);
        return true;
    )JS");
    host->send("click 50 50");
    ASSERT_TRUE(host->wait_for("clicked"));
    // The clipboard write finishes asynchronously. `eval` returns raw JSON text, so the flag reads
    // "true" once it is set.
    EXPECT_TRUE(pump_until([&] { return host->eval("return window.__copied === true;") == "true"; }, 10s));
    host->send("clipboard");
    EXPECT_EQ(host->wait_for("clipboard"), std::optional<std::string>("скопійовано 42"));

    const auto picked = home_.root() / "picked.txt";
    // Creates a file inside the test home for the file picker to choose.
    std::ofstream(picked) << "file body";
    eval_json(*host, R"JS(
        document.querySelectorAll('button').forEach((e) => e.remove());
        const input = document.createElement('input');
        input.type = 'file';
        input.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:200px;z-index:2147483647';
        input.onchange = async () => { window.__picked = [input.files[0].name, await input.files[0].text()]; };
        document.body.appendChild(input);
        return true;
    )JS");
    host->send("click 50 50");
    ASSERT_TRUE(host->wait_for("clicked"));
    // The picker dialog may not be open yet when the click is acknowledged. The choice is
    // therefore resent every second, for up to 15 seconds, until the host reports "chosen".
    ASSERT_TRUE(pump_until([&] {
        host->send("choose-file " + picked.string());
        return host->wait_for("chosen", 1s).has_value();
    }, 15s));
    std::string result;
    // The result stays "null" until the input's change handler has read the file. The final check
    // compares the exact JSON text of the name and the content.
    pump_until([&] { result = host->eval("return window.__picked ?? null;"); return result != "null"; }, 10s);
    EXPECT_EQ(result, R"(["picked.txt","file body"])");
}

TEST_F(HostTest, OtherSitesOpenOutsideAndBlobDownloadsLandInDownloads) {
    auto host = start();
    // The user clicks a link to another site, once opening a new window, once in place.
    const auto click_link = [&](const std::string& href, bool new_window) {
        // Removes the link from any earlier call first, so only one link covers the click point.
        // It then adds a full-size link at the top left, with target _blank only when a new window
        // is wanted.
        eval_json(*host, "document.querySelectorAll('.test-link').forEach((e) => e.remove());"
                         "const link = document.createElement('a');"
                         "link.className = 'test-link'; link.textContent = 'link';"
                         "link.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:200px;z-index:2147483647;display:block;background:#fff';"
                         "link.href = '" + href + "';" + (new_window ? "link.target = '_blank';" : "") +
                         "document.body.appendChild(link); return true;");
        host->send("click 50 50");
        return host->wait_for("external");
    };
    // Both kinds of link must be handed outside and reported as "external" with the full URL,
    // while the page itself stays at its own origin.
    EXPECT_EQ(click_link("https://example.com/page", true), std::optional<std::string>("https://example.com/page"));
    EXPECT_EQ(click_link("https://example.org/same-window", false),
              std::optional<std::string>("https://example.org/same-window"));
    EXPECT_EQ(eval_json(*host, "return location.origin;"), "sivra://localhost");

    // Downloads a blob under the name "../backup.sivra". It must land inside the downloads folder
    // under its last path part only, and it must raise a notification.
    eval_json(*host, R"JS(
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['backup-bytes'], { type: 'application/octet-stream' }));
        link.download = '../backup.sivra';
        document.body.appendChild(link);
        link.click();
        return true;
    )JS");
    const auto saved = host->wait_for("download");
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::filesystem::path(*saved), home_.downloads() / "backup.sivra");
    EXPECT_EQ(read_text(*saved), "backup-bytes");
    ASSERT_TRUE(pump_until([&] { return !services_->notifications().empty(); }, 10s));
    EXPECT_EQ(services_->notifications().back().summary, "Файл збережено");
}

// The real relay on loopback with TLS and a freshly made self-signed localhost certificate.
class TlsRelay {
public:
    // Makes a fresh certificate in the given folder, starts the relay with it and reads back the
    // TLS port the relay picked. It throws when any of these steps fails.
    explicit TlsRelay(const std::filesystem::path& folder) : folder_(folder) {
        const std::string certificate = (folder_ / "cert.pem").string();
        const std::string key = (folder_ / "key.pem").string();
        // The certificate is valid for 2 days and names both localhost and 127.0.0.1. The paths
        // are single-quoted because the command line is split like a shell command.
        const std::string make_certificate =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + key + "' -out '" + certificate + "'";
        gint status = 0;
        if (!g_spawn_command_line_sync(make_certificate.c_str(), nullptr, nullptr, &status, nullptr) || status != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        std::string program = relay_executable();
        std::string data = (folder_ / "relay-data").string();
        // Port 0 lets the system choose free ports for both listeners. The strings stay alive
        // until the spawn call returns.
        char* argv[] = {program.data(), const_cast<char*>("--listen"), const_cast<char*>("127.0.0.1:0"),
                        const_cast<char*>("--tls-listen"), const_cast<char*>("127.0.0.1:0"),
                        const_cast<char*>("--tls-cert"), const_cast<char*>(certificate.c_str()),
                        const_cast<char*>("--tls-key"), const_cast<char*>(key.c_str()),
                        const_cast<char*>("--data-dir"), data.data(), nullptr};
        int out = -1;
        // The child is not reaped automatically, so stop() can wait for it with waitpid.
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                      nullptr, &out, nullptr, nullptr)) {
            throw std::runtime_error("cannot start the relay");
        }
        // The relay announces each listener on a line of its own: "tls listening on HOST:PORT".
        GIOChannel* channel = g_io_channel_unix_new(out);
        g_io_channel_set_close_on_unref(channel, TRUE);
        std::string text;
        // Reads at most 5 lines and stops at the first one that starts with the TLS prefix. It
        // also stops early if the stream ends or a read fails.
        for (int line_number = 0; line_number < 5 && text.rfind("tls listening on ", 0) != 0; ++line_number) {
            gchar* line = nullptr;
            if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) break;
            text = line ? line : "";
            g_free(line);
        }
        g_io_channel_unref(channel);
        const auto colon = text.rfind(':');
        // The constructor has not finished, so the destructor would not run. stop() is called here
        // so that the relay is not left running.
        if (text.rfind("tls listening on ", 0) != 0 || colon == std::string::npos) {
            stop();
            throw std::runtime_error("unexpected relay output: " + text);
        }
        port_ = std::stoi(text.substr(colon + 1));
        certificate_ = certificate;
    }
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;
    ~TlsRelay() { stop(); }

    // Safe to call more than once: after the first call pid_ is 0, and later calls return at once.
    void stop() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
        pid_ = 0;
    }

    // Prefers the path fixed at build time, then the SIVRA_RELAY_BIN variable. An empty result
    // means no relay is available.
    static std::string relay_executable() {
#ifdef SIVRA_RELAY_EXECUTABLE
        return SIVRA_RELAY_EXECUTABLE;
#else
        const char* path = g_getenv("SIVRA_RELAY_BIN");
        return path ? path : "";
#endif
    }
    int port() const { return port_; }
    const std::string& certificate() const { return certificate_; }

private:
    std::filesystem::path folder_;
    GPid pid_ = 0;
    int port_ = 0;
    std::string certificate_;
};

// Without a relay the test is skipped rather than failed.
TEST_F(HostTest, TrustsTheDevelopmentCertificateOnlyWhenConfigured) {
    if (TlsRelay::relay_executable().empty()) GTEST_SKIP() << "no relay executable (build the whole tree)";
    TlsRelay relay(home_.root());
    // The probe returns the HTTP status when the fetch succeeds, or the error's name when it
    // fails.
    const std::string probe = "try { const answer = await fetch('https://localhost:" + std::to_string(relay.port()) +
                              "/health'); return answer.status; } catch (error) { return error.name; }";
    {
        // The first host ends at the close of this scope, before the second host starts with trust
        // set up through both variables.
        auto host = start();
        EXPECT_EQ(eval_json(*host, probe), "TypeError");   // a self-signed certificate is refused by default
    }
    auto host = start({{"SIVRA_DEV_TRUST_CERT", relay.certificate()}, {"SIVRA_DEV_TRUST_HOST", "localhost"}});
    EXPECT_EQ(eval_json(*host, probe), 200);
}

// Runs the host to completion with extra environment; returns its exit code and stderr.
std::pair<int, std::string> run_to_end(const TestHome& home, const std::map<std::string, std::string>& extra) {
    // The variables from the home are applied first, then `extra`. Setting with overwrite lets a
    // test case replace a home variable.
    gchar** environment = g_get_environ();
    for (const auto& [name, value] : home.environment()) environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    for (const auto& [name, value] : extra) environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    std::string program = SIVRA_HOST_EXECUTABLE;
    char* argv[] = {program.data(), nullptr};
    gchar* errors = nullptr;
    gint status = 0;
    // Without a search flag, the program must be a full path. Stdout is discarded and stderr is
    // collected.
    const gboolean spawned = g_spawn_sync(nullptr, argv, environment, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                                          nullptr, &errors, &status, nullptr);
    g_strfreev(environment);
    std::string text = errors ? errors : "";
    g_free(errors);
    // A failed spawn or a death by signal is reported as -1, which never equals the expected exit
    // code.
    if (!spawned || !WIFEXITED(status)) return {-1, text};
    return {WEXITSTATUS(status), text};
}

// A plain test with no fixture, so it also runs when the display or the private bus is missing.
TEST(HostStartFailure, IsReportedAndEndsTheProcess) {
    TestHome home;
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* reason;
    } cases[] = {
        {"no display", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "cannot open the display"},
        {"unreadable development certificate", {{"SIVRA_DEV_TRUST_CERT", "/nonexistent/cert.pem"}}, "SIVRA_DEV_TRUST_CERT"},
    };
    for (const auto& c : cases) {
        // Without a display the certificate case is skipped, since the host would then stop on the
        // display instead of reaching the certificate check.
        if (!g_getenv("DISPLAY") && c.environment.count("SIVRA_DEV_TRUST_CERT")) continue;
        const auto [code, errors] = run_to_end(home, c.environment);
        EXPECT_EQ(code, 1) << c.name;
        // Each failure must exit with status 1. Its stderr must contain the common error prefix
        // and also the reason for that case.
        EXPECT_NE(errors.find("error while running Sivra: "), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << c.name << ": " << errors;
    }
}

} // namespace
} // namespace sivra::testing
