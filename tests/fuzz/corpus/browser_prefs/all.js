// Installation defaults: a site-wide HTTP proxy on its default port.
pref("network.proxy.type", 1);
pref("network.proxy.http", "site.example.test");
pref("network.proxy.http_port", 80);
pref("network.enablePad", false);
