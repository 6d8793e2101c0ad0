// Mozilla User Preferences
user_pref("network.proxy.http", "webproxy.example.test");
user_pref("network.proxy.http_port", 3128);
user_pref("network.proxy.socks", "socks.example.test");
user_pref("network.proxy.socks_port", 1081);
user_pref("network.proxy.socks_version", 4);
user_pref("network.proxy.ssl", "tls.example.test");
user_pref("network.proxy.ssl_port", 8443);
user_pref("network.proxy.type", 1);
