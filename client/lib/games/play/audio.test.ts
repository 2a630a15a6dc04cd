import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type AudioTrack, SILENT_WAV, useBlindTestAudio } from './audio';

/** Stands in for the browser's audio element: the test says when a track loads. */
class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  static refusePlay = false;
  preload = '';
  src = '';
  volume = 1;
  currentTime = 0;
  paused = true;
  constructor(src?: string) {
    super();
    if (src) this.src = src;
    FakeAudio.made.push(this);
  }
  load() {}
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
  play() {
    if (FakeAudio.refusePlay) return Promise.reject(new Error('NotAllowedError'));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  fire(type: 'canplaythrough' | 'error' | 'ended') {
    act(() => void this.dispatchEvent(new Event(type)));
  }
}

const byUrl = (url: string) => FakeAudio.made.find((a) => a.src === url)!;

describe('useBlindTestAudio', () => {
  beforeEach(() => {
    FakeAudio.made = [];
    FakeAudio.refusePlay = false;
    vi.stubGlobal('Audio', FakeAudio);
  });
  afterEach(() => vi.unstubAllGlobals());

  const tracks: AudioTrack[] = [
    { index: 0, audioUrl: '/x0.mp3' },
    { index: 1, audioUrl: null },
    { index: 2, audioUrl: '/x2.mp3' },
    { index: 3, audioUrl: '/x3.mp3' },
  ];

  it('counts each track once, ready or failed, and preloads again only for new addresses', () => {
    const onError = vi.fn();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result, rerender } = renderHook(
      (qs: AudioTrack[]) => useBlindTestAudio({ questions: qs, onError }),
      {
        initialProps: tracks,
      },
    );
    expect(result.current).toMatchObject({ isPreloading: true, totalCount: 3, preloadedCount: 0 });

    byUrl('/x0.mp3').fire('canplaythrough');
    byUrl('/x0.mp3').fire('canplaythrough');
    byUrl('/x2.mp3').fire('error');
    expect(result.current).toMatchObject({ preloadedCount: 2, readyCount: 1, isPreloading: true });
    expect(error).toHaveBeenCalledWith('[BlindTestAudio] Failed to preload track 2');
    expect(onError).toHaveBeenCalledWith(2, 'Failed to preload');
    byUrl('/x3.mp3').fire('canplaythrough');
    expect(result.current).toMatchObject({ isPreloading: false, preloadProgress: 1 });

    // The same tracks delivered again: nothing reloads.
    rerender(tracks.map((t) => ({ ...t })));
    expect(FakeAudio.made).toHaveLength(3);
    rerender([{ index: 0, audioUrl: '/y0.mp3' }]);
    expect(FakeAudio.made).toHaveLength(4);
    expect(FakeAudio.made[0].src).toBe('');
    expect(result.current).toMatchObject({ isPreloading: true, preloadedCount: 0, totalCount: 1 });
    error.mockRestore();
  });

  it('ends at once without tracks', () => {
    const { result } = renderHook(() => useBlindTestAudio({ questions: [{ index: 0 }] }));
    expect(result.current).toMatchObject({
      isPreloading: false,
      totalCount: 0,
      preloadProgress: 1,
    });
  });

  it('plays a preloaded track from its start and skips the others', async () => {
    const onTrackEnd = vi.fn();
    const onError = vi.fn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { result } = renderHook(() =>
      useBlindTestAudio({ questions: tracks, onTrackEnd, onError }),
    );
    const first = byUrl('/x0.mp3');
    first.fire('canplaythrough');

    act(() => result.current.play(2));
    expect(warn).toHaveBeenCalledWith('[BlindTestAudio] Track 2 not preloaded');
    expect(result.current.isPlaying).toBe(false);

    first.currentTime = 12;
    act(() => result.current.play(0));
    expect(first).toMatchObject({ paused: false, currentTime: 0 });
    expect(result.current).toMatchObject({ isPlaying: true, currentIndex: 0 });
    first.fire('ended');
    expect(onTrackEnd).toHaveBeenCalledWith(0);
    expect(result.current.isPlaying).toBe(false);

    act(() => result.current.play(0));
    first.currentTime = 4;
    act(() => result.current.stop());
    expect(first).toMatchObject({ paused: true, currentTime: 0 });

    FakeAudio.refusePlay = true;
    await act(async () => result.current.play(0));
    expect(onError).toHaveBeenCalledWith(0, 'Failed to play');
    expect(result.current.isPlaying).toBe(false);
    warn.mockRestore();
  });

  it('unlocks sound with a silent clip at volume 0', () => {
    const { result } = renderHook(() => useBlindTestAudio({ questions: [] }));
    act(() => result.current.unlock());
    expect(FakeAudio.made.at(-1)).toMatchObject({ src: SILENT_WAV, volume: 0, paused: false });
  });
});
