"""Firefox ESR with an unsigned add-on in a throwaway profile: the preferences that let it load
and keep the browser off the network, the add-on packed where Firefox finds it (the profile's
extensions/<addon-id>.xpi), and the browser started in its own process group. Shared by the
browser suite and the kit suite."""
import json, subprocess, zipfile
from pathlib import Path

from process_group import stop_process_group

PREFS = {
    # an unsigned add-on in the profile's extensions folder, enabled without asking
    "xpinstall.signatures.required": False,
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    # keeps Firefox off the network: this machine refuses its background connections
    "app.update.enabled": False,
    "app.update.auto": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "browser.region.network.url": "",
    "dom.security.https_only_mode": False,
}


def hosts_dir(home):
    """Where Firefox looks for the hosts' manifests per user on Linux."""
    return Path(home) / ".mozilla" / "native-messaging-hosts"


def own_home(home, given_home):
    """A HOME of the run's own (Firefox finds the hosts' manifests under HOME) that sees the NSS
    database of `given_home` (its .pki), as the host Firefox starts needs."""
    home = Path(home)
    home.mkdir(parents=True, exist_ok=True)
    if (Path(given_home) / ".pki").exists():
        (home / ".pki").symlink_to(Path(given_home) / ".pki")
    return home


def add_addon(profile, addon_id, files):
    """Packs `files` ({name in the add-on: bytes or a Path}) as the profile's add-on `addon_id`."""
    (Path(profile) / "extensions").mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(Path(profile) / "extensions" / (addon_id + ".xpi"), "w") as xpi:
        for name, content in files.items():
            if isinstance(content, Path):
                xpi.write(content, name)
            else:
                xpi.writestr(name, content)


def folder_files(folder):
    """Every file under `folder`, by its path inside it."""
    folder = Path(folder)
    return {path.relative_to(folder).as_posix(): path for path in sorted(folder.rglob("*")) if path.is_file()}


class Firefox:
    """One Firefox in `profile` (PREFS and `prefs` in its user.js) at `url`; headless unless told
    otherwise (then on the DISPLAY of `environment`). close() ends it and its helpers."""

    def __init__(self, firefox, profile, log, environment, url="about:blank", headless=True, prefs=None):
        profile = Path(profile)
        profile.mkdir(parents=True, exist_ok=True)
        (profile / "user.js").write_text("".join(
            "user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value))
            for name, value in {**PREFS, **(prefs or {})}.items()))
        self.log = open(log, "wb")
        self.process = subprocess.Popen(
            [firefox, *(["--headless"] if headless else []), "--no-remote", "--profile", str(profile), url],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True, env=environment)

    def close(self):
        # Firefox and its content processes form their own process group, started here.
        stop_process_group(self.process)
        self.log.close()
