import { describe, expect, it } from 'vitest';

import { gatePlatform, isPhoneLike, offersDesktopApp, openPagePlatform } from './platform';

const UA = {
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile',
  blackberry: 'Mozilla/5.0 (BlackBerry; U; BlackBerry 9900; fr) AppleWebKit/534.11+',
  operaMini: 'Opera/9.80 (J2ME/MIDP; Opera Mini/9.80) Presto/2.5.25',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Safari/605.1.15',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36',
};

describe('platform detection', () => {
  it.each([
    // agent, mobile gate, /open page, open-in-desktop banner offered
    [UA.iphone, 'ios', 'ios', false],
    [UA.ipad, 'ios', 'ios', false],
    [UA.android, 'android', 'android', false],
    [UA.blackberry, 'other-phone', 'computer', true],
    [UA.operaMini, 'other-phone', 'computer', true],
    [UA.mac, 'computer', 'computer', true],
    [UA.linux, 'computer', 'computer', true],
  ] as const)('%s', (agent, gate, openPage, banner) => {
    expect(gatePlatform(agent)).toBe(gate);
    expect(openPagePlatform(agent)).toBe(openPage);
    expect(offersDesktopApp(agent)).toBe(banner);
    expect(isPhoneLike(agent)).toBe(gate !== 'computer');
  });

  it('ignores case', () => {
    expect(gatePlatform('some IPOD thing')).toBe('ios');
    expect(gatePlatform('WEBOS tv')).toBe('other-phone');
  });
});
